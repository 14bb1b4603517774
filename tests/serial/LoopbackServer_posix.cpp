#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "LoopbackServer.h"

namespace loopback {

namespace {

// Binding to port 0 makes the kernel choose, so getsockname has to read the number back. It
// arrives in `bound` in network byte order, hence the ntohs in the callers.
int BoundSocket(sockaddr_in* bound) {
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

}  // namespace

int StartConnect(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A non-blocking connect usually returns -1 with EINPROGRESS, which counts as started here;
    // PollsFor with kWritable then tells when it is settled.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool PollsFor(int fd, Wait what, int timeoutMs) {
    // poll skips a negative descriptor and just runs out the time. It reports errors and hang-ups
    // unasked, so a refused connect also counts as ready.
    pollfd entry{fd, static_cast<short>(what == kReadable ? POLLIN : POLLOUT), 0};
    return ::poll(&entry, 1, timeoutMs) > 0;
}

std::vector<uint8_t> Receive(int fd, size_t count, int timeoutMs) {
    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
        if (!PollsFor(fd, kReadable, 10)) continue;
        uint8_t buffer[256];
        // Asking only for what is missing leaves later bytes in the socket: with `count` 300 the
        // reads ask for at most 256, then 44.
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

long SendSome(int fd, const std::vector<uint8_t>& bytes) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    return static_cast<long>(n);
}

End ReadToEnd(int fd, int timeoutMs) {
    // The timeout covers only the wait for the first event; the loop after it drains without
    // waiting and says Open once input runs dry.
    if (!PollsFor(fd, kReadable, timeoutMs)) return End::Open;
    uint8_t sink[64 * 1024];
    for (;;) {
        const ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (got > 0) continue;
        if (got == 0) return End::Orderly;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return End::Open;
        return errno == ECONNRESET ? End::Reset : End::Failed;
    }
}

bool CloseWithUnreadInputResets() { return true; }

bool NoDelay(int fd) {
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    return getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length) == 0 && noDelay != 0;
}

void Close(int fd) {
    if (fd >= 0) ::close(fd);
}

std::string Address(uint16_t port) { return "tcp://127.0.0.1:" + std::to_string(port); }

LoopbackListener::LoopbackListener() {
    sockaddr_in bound{};
    fd_ = BoundSocket(&bound);
    if (fd_ >= 0 && ::listen(fd_, 8) == 0) port_ = ntohs(bound.sin_port);
}

LoopbackListener::~LoopbackListener() { Close(fd_); }

int LoopbackListener::Accept(int timeoutMs) {
    if (!PollsFor(fd_, kReadable, timeoutMs)) return -1;
    return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

RefusedPort::RefusedPort() {
    sockaddr_in bound{};
    fd_ = BoundSocket(&bound);
    if (fd_ >= 0) port_ = ntohs(bound.sin_port);
}

RefusedPort::~RefusedPort() { Close(fd_); }

StalledListener::StalledListener() {
    sockaddr_in bound{};
    fd_ = BoundSocket(&bound);
    if (fd_ < 0 || ::listen(fd_, 0) != 0) return;
    const uint16_t port = ntohs(bound.sin_port);
    for (int i = 0; i < 16; ++i) {
        const int probe = StartConnect(port);
        if (probe < 0) return;
        // Not writable after 200 ms means the handshake went unanswered, so the queue is full.
        // Probes that did connect stay open in fillers_ to keep it full; if 16 of them connect,
        // port_ stays 0.
        if (!PollsFor(probe, kWritable, 200)) {
            ::close(probe);
            port_ = port;
            return;
        }
        fillers_.push_back(probe);
    }
}

StalledListener::~StalledListener() {
    for (const int fd : fillers_) Close(fd);
    Close(fd_);
}

}  // namespace loopback
