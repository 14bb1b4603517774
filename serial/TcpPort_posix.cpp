#include "serial/TcpPort.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

struct TcpPort::Candidate {
    sockaddr_storage address{};
    socklen_t length = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// A frame is small and a fresh connection's send buffer large: a socket that
// takes no byte for this long belongs to a gateway that has stopped reading.
constexpr std::chrono::milliseconds kWriteLimit{1000};

int Fd(intptr_t socket) { return static_cast<int>(socket); }

void DrainSocket(int socket) {
    uint8_t sink[4096];
    size_t drained = 0;
    while (drained < TcpPort::kDrainBudget) {
        const ssize_t got = ::recv(socket, sink, sizeof sink, MSG_DONTWAIT);
        if (got > 0) {
            drained += static_cast<size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

}  // namespace

TcpPort::TcpPort(std::string address) : address_(std::move(address)) {}

TcpPort::~TcpPort() { Close(); }

void TcpPort::DrainInput() { DrainSocket(Fd(socket_)); }

bool TcpPort::Open(int32_t /*port*/) {
    if (IsOpen()) return Fail(EBUSY);
    lastErrorDetail_.clear();
    GatewayAddress gateway;
    if (std::string reason = ParseGatewayAddress(address_, &gateway); !reason.empty()) {
        return Fail(EINVAL, std::move(reason));
    }

    // A numeric address needs no name service, so it never waits; only a
    // name goes to the resolver.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
    const std::string service = std::to_string(gateway.port);
    addrinfo* found = nullptr;
    int status = getaddrinfo(gateway.host.c_str(), service.c_str(), &hints, &found);
    if (status == EAI_NONAME) {
        hints.ai_flags = AI_NUMERICSERV;
        status = getaddrinfo(gateway.host.c_str(), service.c_str(), &hints, &found);
    }
    if (status == EAI_SYSTEM) return Fail(errno != 0 ? errno : ENXIO);
    if (status != 0) return Fail(ENXIO, gai_strerror(status));
    candidates_.clear();
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        Candidate candidate;
        std::memcpy(&candidate.address, entry->ai_addr, entry->ai_addrlen);
        candidate.length = entry->ai_addrlen;
        candidates_.push_back(candidate);
    }
    freeaddrinfo(found);
    if (candidates_.empty()) return Fail(ENXIO);

    next_ = 0;
    lastError_ = 0;
    return ConnectNext();
}

bool TcpPort::ConnectNext() {
    while (next_ < candidates_.size()) {
        const Candidate& candidate = candidates_[next_++];
        const int fd =
            ::socket(candidate.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastError_ = errno;
            continue;
        }
        // A request must leave at once, not wait for the acknowledgement of
        // the one before.
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&candidate.address),
                      candidate.length) == 0) {
            socket_ = fd;
            connecting_ = false;
            return true;
        }
        // An interrupted non-blocking connect goes on in the background, as
        // one under way does.
        if (errno == EINPROGRESS || errno == EINTR) {
            socket_ = fd;
            connecting_ = true;
            return true;
        }
        lastError_ = errno;
        ::close(fd);
    }
    return false;
}

bool TcpPort::OpenPending() {
    while (connecting_) {
        pollfd entry{Fd(socket_), POLLOUT, 0};
        const int ready = ::poll(&entry, 1, 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            // The exchange sleeps on WaitHandle until the connect ends; the
            // socket itself polls readable only on failure, so a watch that
            // also sees success spares it whole slices of sleep.
            if (connectWatch_ < 0) connectWatch_ = epoll_create1(EPOLL_CLOEXEC);
            if (connectWatch_ >= 0) {
                epoll_event event{};
                event.events = EPOLLOUT;
                event.data.fd = Fd(socket_);
                epoll_ctl(connectWatch_, EPOLL_CTL_ADD, Fd(socket_), &event);
            }
            return true;
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (ready < 0) {
            error = errno;
        } else if (getsockopt(Fd(socket_), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
            error = errno;
        }
        if (error == 0) {
            connecting_ = false;
            break;
        }
        CloseSocket();
        lastError_ = error;
        if (!ConnectNext()) {
            Close();
            return false;
        }
    }
    if (connectWatch_ >= 0) ::close(connectWatch_);
    connectWatch_ = -1;
    return false;
}

bool TcpPort::WriteAll(const uint8_t* data, size_t size) {
    if (!Connected()) return false;
    const auto deadline = Clock::now() + kWriteLimit;
    size_t written = 0;
    while (written < size) {
        // MSG_NOSIGNAL: a gateway that has gone must fail the write, not end
        // the program with SIGPIPE.
        const ssize_t count =
            ::send(Fd(socket_), data + written, size - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return Fail(errno);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Fail(ETIMEDOUT);
        pollfd entry{Fd(socket_), POLLOUT, 0};
        if (::poll(&entry, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return Fail(errno);
        }
    }
    return true;
}

int TcpPort::BytesWaiting() {
    if (!Connected()) return -1;
    for (;;) {
        uint8_t first = 0;
        // A peek tells "nothing yet" from "closed by the gateway", which the
        // byte count alone cannot.
        const ssize_t got = ::recv(Fd(socket_), &first, 1, MSG_PEEK | MSG_DONTWAIT);
        if (got > 0) {
            int waiting = 0;
            if (ioctl(Fd(socket_), FIONREAD, &waiting) != 0) return FailedLine(errno);
            return std::max(waiting, 1);
        }
        if (got == 0) return FailedLine(ECONNRESET);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return FailedLine(errno);
    }
}

int TcpPort::ReadAvailable(uint8_t* buffer, size_t capacity) {
    if (!Connected()) return -1;
    if (capacity > INT_MAX) capacity = INT_MAX;
    size_t count = 0;
    while (count < capacity) {
        const ssize_t got = ::recv(Fd(socket_), buffer + count, capacity - count, MSG_DONTWAIT);
        if (got > 0) {
            count += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Closed or reset: the bytes before it count, the next read fails.
        if (count > 0) break;
        return FailedLine(got == 0 ? ECONNRESET : errno);
    }
    return static_cast<int>(count);
}

int TcpPort::WaitHandle() const {
    return connecting_ && connectWatch_ >= 0 ? connectWatch_ : Fd(socket_);
}

void TcpPort::CloseSocket() {
    if (socket_ >= 0) ::close(Fd(socket_));
    socket_ = -1;
    connecting_ = false;
}

void TcpPort::Close() {
    if (socket_ >= 0 && !connecting_) {
        // Input left unread would make the close a reset; the gateway gets an
        // orderly end instead.
        DrainInput();
    }
    CloseSocket();
    if (connectWatch_ >= 0) ::close(connectWatch_);
    connectWatch_ = -1;
}
