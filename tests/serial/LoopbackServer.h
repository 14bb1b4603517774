// LoopbackServer: the far end of a gateway's connection in tests, on
// 127.0.0.1 with ports the system picks.
//
// LoopbackListener listens and accepts in the test's own thread.
// RefusedPort holds a bound port on which nobody listens, so a connect to it
// is refused and no other program can take it meanwhile. StalledListener
// never accepts and has its backlog filled, so a further connect is never
// answered and stays under way: an unreachable gateway without leaving the
// loopback interface.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace loopback {

inline int BoundSocket(sockaddr_in* bound) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(bound), &length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A connect to 127.0.0.1:`port` started without waiting; -1 when it failed
// at once.
inline int StartConnect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether `fd` polls for `events` within `timeoutMs`.
inline bool PollsFor(int fd, short events, int timeoutMs) {
    pollfd entry{fd, events, 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

// Reads from `fd` until `count` bytes came, the peer closed or `timeoutMs`
// passed.
inline std::vector<uint8_t> Receive(int fd, size_t count, int timeoutMs) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        if (!PollsFor(fd, POLLIN, 10)) continue;
        uint8_t buffer[256];
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

inline bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

inline std::string Address(uint16_t port) { return "tcp://127.0.0.1:" + std::to_string(port); }

class LoopbackListener {
public:
    LoopbackListener() {
        sockaddr_in bound{};
        fd_ = BoundSocket(&bound);
        if (fd_ >= 0 && ::listen(fd_, 8) == 0) port_ = ntohs(bound.sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    // 0 when the listener could not be made.
    uint16_t Port() const { return port_; }
    std::string Address() const { return loopback::Address(port_); }

    // The next connection within `timeoutMs`; -1 when none came.
    int Accept(int timeoutMs) {
        if (!PollsFor(fd_, POLLIN, timeoutMs)) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class RefusedPort {
public:
    RefusedPort() {
        sockaddr_in bound{};
        fd_ = BoundSocket(&bound);
        if (fd_ >= 0) port_ = ntohs(bound.sin_port);
    }
    ~RefusedPort() {
        if (fd_ >= 0) ::close(fd_);
    }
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
    StalledListener() {
        sockaddr_in bound{};
        fd_ = BoundSocket(&bound);
        if (fd_ < 0 || ::listen(fd_, 0) != 0) return;
        const uint16_t port = ntohs(bound.sin_port);
        for (int i = 0; i < 16; ++i) {
            const int probe = StartConnect(port);
            if (probe < 0) return;
            if (!PollsFor(probe, POLLOUT, 200)) {
                ::close(probe);
                port_ = port;
                return;
            }
            fillers_.push_back(probe);
        }
    }
    ~StalledListener() {
        for (const int fd : fillers_) ::close(fd);
        if (fd_ >= 0) ::close(fd_);
    }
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
