/*
 * Does the same work on Winsock, where sockets are closed and switched between blocking and
 * non-blocking by calls of their own. Native and Number convert between SOCKET and the int that
 * callers hold. StartConnect and BoundSocket, which make the sockets, start Winsock first. Winsock
 * has no per-call flag for not waiting, so SendSome and ReadToEnd change the mode of the whole
 * socket and leave it blocking after their transfer.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <algorithm>
#include <chrono>

#include "LoopbackServer.h"

namespace loopback {

namespace {

SOCKET Native(int fd) { return static_cast<SOCKET>(fd); }

// INVALID_SOCKET is mapped explicitly so that callers can test for a negative number, as with
// POSIX descriptors.
int Number(SOCKET socket) { return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket); }

void StartWinsock() {
    // The static initializer runs WSAStartup once per process, however many sockets are made. A
    // failed start is not reported here; it shows when the socket call that follows fails.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

int BoundSocket(sockaddr_in* bound) {
    StartWinsock();
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == INVALID_SOCKET) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(bound), &length) != 0) {
        closesocket(fd);
        return -1;
    }
    return Number(fd);
}

bool SetNonBlocking(SOCKET fd, bool on) {
    u_long value = on ? 1 : 0;
    return ioctlsocket(fd, FIONBIO, &value) == 0;
}

}  // namespace

int StartConnect(uint16_t port) {
    StartWinsock();
    const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd == INVALID_SOCKET) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The mode must change before connect, or the call would block until the handshake ends.
    // WSAEWOULDBLOCK is Winsock's sign that the connect is under way.
    if (!SetNonBlocking(fd, true) ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
         WSAGetLastError() != WSAEWOULDBLOCK)) {
        closesocket(fd);
        return -1;
    }
    return Number(fd);
}

bool PollsFor(int fd, Wait what, int timeoutMs) {
    if (fd < 0) {
        // Sleep supplies the wait for a negative `fd`, so Accept on a listener that could not be
        // made still takes its time before giving -1. The clamp matters because -1 cast to DWORD
        // is INFINITE.
        Sleep(static_cast<DWORD>(std::max(timeoutMs, 0)));
        return false;
    }
    WSAPOLLFD entry{};
    entry.fd = Native(fd);
    entry.events = what == kReadable ? POLLRDNORM : POLLWRNORM;
    return WSAPoll(&entry, 1, timeoutMs) > 0;
}

std::vector<uint8_t> Receive(int fd, size_t count, int timeoutMs) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        if (!PollsFor(fd, kReadable, 10)) continue;
        char buffer[256];
        const int n = ::recv(Native(fd), buffer,
                             static_cast<int>(std::min(sizeof buffer, count - got.size())), 0);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    // A socket from StartConnect is still non-blocking and could take only part of the bytes. In
    // blocking mode send waits until it has taken them all or fails.
    SetNonBlocking(Native(fd), false);
    return ::send(Native(fd), reinterpret_cast<const char*>(bytes.data()),
                  static_cast<int>(bytes.size()), 0) == static_cast<int>(bytes.size());
}

long SendSome(int fd, const std::vector<uint8_t>& bytes) {
    SetNonBlocking(Native(fd), true);
    const int n = ::send(Native(fd), reinterpret_cast<const char*>(bytes.data()),
                         static_cast<int>(bytes.size()), 0);
    SetNonBlocking(Native(fd), false);
    // A full send buffer is no failure: WSAEWOULDBLOCK becomes 0, and other errors become -1.
    if (n == SOCKET_ERROR) return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
    return n;
}

End ReadToEnd(int fd, int timeoutMs) {
    if (!PollsFor(fd, kReadable, timeoutMs)) return End::Open;
    SetNonBlocking(Native(fd), true);
    // Static storage keeps 64 KiB off the stack. The contents are thrown away, so nothing carries
    // over between calls.
    static char sink[64 * 1024];
    End end = End::Open;
    for (;;) {
        const int got = ::recv(Native(fd), sink, sizeof sink, 0);
        if (got > 0) continue;
        if (got == 0) {
            end = End::Orderly;
        } else {
            const int code = WSAGetLastError();
            if (code == WSAEWOULDBLOCK) {
                end = End::Open;
            } else {
                // Winsock may report a connection that was cut off as aborted rather than reset;
                // both count as Reset.
                end = code == WSAECONNRESET || code == WSAECONNABORTED ? End::Reset : End::Failed;
            }
        }
        break;
    }
    // Each way out of the loop passes here, so the socket is blocking again for a later Receive or
    // SendAll.
    SetNonBlocking(Native(fd), false);
    return end;
}

bool CloseWithUnreadInputResets() { return false; }

bool NoDelay(int fd) {
    BOOL noDelay = FALSE;
    int length = sizeof noDelay;
    return getsockopt(Native(fd), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&noDelay),
                      &length) == 0 &&
           noDelay != FALSE;
}

void Close(int fd) {
    if (fd >= 0) closesocket(Native(fd));
}

std::string Address(uint16_t port) { return "tcp://127.0.0.1:" + std::to_string(port); }

LoopbackListener::LoopbackListener() {
    sockaddr_in bound{};
    fd_ = BoundSocket(&bound);
    if (fd_ >= 0 && ::listen(Native(fd_), 8) == 0) port_ = ntohs(bound.sin_port);
}

LoopbackListener::~LoopbackListener() { Close(fd_); }

int LoopbackListener::Accept(int timeoutMs) {
    if (!PollsFor(fd_, kReadable, timeoutMs)) return -1;
    const SOCKET peer = ::accept(Native(fd_), nullptr, nullptr);
    // An accepted socket inherits the listener's mode; the peer's calls
    // here expect a blocking one.
    if (peer != INVALID_SOCKET) SetNonBlocking(peer, false);
    return Number(peer);
}

RefusedPort::RefusedPort() {
    sockaddr_in bound{};
    fd_ = BoundSocket(&bound);
    // Without a listen call the port stays bound but refuses connects; fd_ must stay open for as
    // long as that should hold.
    if (fd_ >= 0) port_ = ntohs(bound.sin_port);
}

RefusedPort::~RefusedPort() { Close(fd_); }

StalledListener::StalledListener() {
    sockaddr_in bound{};
    fd_ = BoundSocket(&bound);
    if (fd_ < 0 || ::listen(Native(fd_), 0) != 0) return;
    const uint16_t port = ntohs(bound.sin_port);
    for (int i = 0; i < 16; ++i) {
        const int probe = StartConnect(port);
        if (probe < 0) return;
        // The unanswered probe is closed, since the connected ones alone keep the queue full. If
        // the third probe stalls, fillers_ holds two sockets and port_ is set.
        if (!PollsFor(probe, kWritable, 200)) {
            Close(probe);
            port_ = port;
            return;
        }
        fillers_.push_back(probe);
    }
}

StalledListener::~StalledListener() {
    // Elements are closed before the listening socket, and Close ignores a negative fd_ left by a
    // failed setup.
    for (const int fd : fillers_) Close(fd);
    Close(fd_);
}

}  // namespace loopback
