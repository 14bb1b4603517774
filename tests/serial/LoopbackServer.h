// LoopbackServer: the far end of a gateway's connection in tests, on
// 127.0.0.1 with ports the system picks; the same calls on POSIX sockets
// (LoopbackServer_posix.cpp) and on Winsock (LoopbackServer_win.cpp), so
// that the tests of TcpPort run on both systems.
//
// A socket is an int here on both systems (a Winsock handle is a small
// number). LoopbackListener listens and accepts in the test's own thread.
// RefusedPort holds a bound port on which nobody listens, so a connect to it
// is refused and no other program can take it meanwhile. StalledListener
// never accepts and has its backlog filled, so a further connect is never
// answered and stays under way: an unreachable gateway without leaving the
// loopback interface. Nothing here raises a signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace loopback {

enum Wait { kReadable, kWritable };

// A connect to 127.0.0.1:`port` started without waiting; -1 when it failed
// at once.
int StartConnect(uint16_t port);

// Whether `fd` polls for `what` within `timeoutMs` (readable also when the
// connection failed or ended). A negative `fd` waits the time and says
// false.
bool PollsFor(int fd, Wait what, int timeoutMs);

// Reads from `fd` until `count` bytes came, the peer closed or `timeoutMs`
// passed.
std::vector<uint8_t> Receive(int fd, size_t count, int timeoutMs);

bool SendAll(int fd, const std::vector<uint8_t>& bytes);

// Sends what the network takes of `bytes` without waiting; the count, 0 when
// it takes nothing now, -1 when the send failed.
long SendSome(int fd, const std::vector<uint8_t>& bytes);

// How the far end ended a connection, as `fd` reads it within `timeoutMs`
// after everything still waiting.
enum class End { Orderly, Reset, Open, Failed };
End ReadToEnd(int fd, int timeoutMs);

// Whether closing a socket with input unread ends the connection with a
// reset its far end can see. Linux does; Wine ends it in order whatever is
// left.
bool CloseWithUnreadInputResets();

// Whether TCP_NODELAY is set on socket `fd`.
bool NoDelay(int fd);

void Close(int fd);

std::string Address(uint16_t port);

class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // 0 when the listener could not be made.
    uint16_t Port() const { return port_; }
    std::string Address() const { return loopback::Address(port_); }

    // The next connection within `timeoutMs`; -1 when none came.
    int Accept(int timeoutMs);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class RefusedPort {
public:
    RefusedPort();
    ~RefusedPort();
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    uint16_t Port() const { return port_; }
    std::string Address() const { return loopback::Address(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class StalledListener {
public:
    // Fills the backlog until a probe's connect stays unanswered.
    StalledListener();
    ~StalledListener();
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;

    // 0 when the backlog could not be filled.
    uint16_t Port() const { return port_; }
    std::string Address() const { return loopback::Address(port_); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace loopback
