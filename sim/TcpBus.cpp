#include "sim/TcpBus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kHighestPort = 65535;

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool IsLoopback(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

}  // namespace

std::string ParseListenAddress(const std::string& text, std::string* host, uint16_t* port) {
    std::string name;
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return "'" + text + "' is not [IPV6]:PORT";
        }
        name = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) return "'" + text + "' is not HOST:PORT";
        name = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    if (name == "localhost") name = "127.0.0.1";
    if (!IsLoopback(name)) {
        return "'" + name + "' is no loopback address: mbsim serves on 127.0.0.1 or ::1 only";
    }
    if (portText.empty() || portText.size() > 5 ||
        !std::all_of(portText.begin(), portText.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }) ||
        std::stoul(portText) > kHighestPort) {
        return "'" + portText + "' is no port number from 0 to 65535";
    }
    *host = name;
    *port = static_cast<uint16_t>(std::stoul(portText));
    return {};
}

TcpBus::TcpBus(std::shared_ptr<DeviceBus> bus) : line_(std::move(bus)) {}

TcpBus::~TcpBus() { Stop(); }

bool TcpBus::Start(const std::string& host, uint16_t port, std::string* error) {
    if (thread_.joinable()) {
        *error = "the bus is already being served";
        return false;
    }
    auto fail = [&](const std::string& what) {
        *error = what;
        CloseFd(listenFd_);
        CloseFd(lineFd_);
        CloseFd(stopFd_);
        line_.Stop();
        address_.clear();
        port_ = 0;
        return false;
    };
    if (!IsLoopback(host)) return fail(host + " is no loopback address");

    sockaddr_storage address{};
    socklen_t length = 0;
    const bool v6 = host.find(':') != std::string::npos;
    if (v6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr);
        length = sizeof *in6;
    } else {
        auto* in4 = reinterpret_cast<sockaddr_in*>(&address);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(port);
        inet_pton(AF_INET, host.c_str(), &in4->sin_addr);
        length = sizeof *in4;
    }

    if (!line_.Start("", error)) return fail(*error);
    // The gateway's serial port: the device side of the line's terminal.
    lineFd_ = ::open(line_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (lineFd_ < 0) {
        return fail("cannot open " + line_.SlavePath() + ": " + std::strerror(errno));
    }

    listenFd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail(std::string("cannot make a socket: ") + std::strerror(errno));
    // A restarted mbsim may take its port again while the last run's
    // connections linger in TIME_WAIT.
    const int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        return fail("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                    std::strerror(errno));
    }
    if (::listen(listenFd_, 8) != 0) return fail(std::string("listen: ") + std::strerror(errno));
    socklen_t boundLength = sizeof address;
    if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &boundLength) != 0) {
        return fail(std::string("getsockname: ") + std::strerror(errno));
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    address_ = "tcp://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port_);

    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return fail(std::string("cannot make an eventfd: ") + std::strerror(errno));
    connections_ = 0;
    thread_ = std::thread(&TcpBus::Serve, this);
    return true;
}

void TcpBus::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    Disconnect();
    CloseFd(listenFd_);
    CloseFd(lineFd_);
    CloseFd(stopFd_);
    line_.Stop();
}

void TcpBus::Disconnect() { CloseFd(clientFd_); }

bool TcpBus::ToLine(const uint8_t* bytes, size_t size) {
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(lineFd_, bytes + written, size - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The line reads all the time; room comes soon, unless Stop does first.
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {lineFd_, POLLOUT, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
        if (fds[0].revents != 0) return false;
    }
    return true;
}

void TcpBus::Serve() {
    std::array<uint8_t, 4096> buffer{};
    for (;;) {
        // The listener is looked at only while nobody is connected: a second
        // client waits in its queue.
        pollfd fds[3] = {{stopFd_, POLLIN, 0},
                         {lineFd_, POLLIN, 0},
                         {clientFd_ >= 0 ? clientFd_ : listenFd_, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;

        if (fds[1].revents & POLLIN) {
            for (;;) {
                const ssize_t n = ::read(lineFd_, buffer.data(), buffer.size());
                if (n <= 0) break;
                if (clientFd_ < 0) continue;  // nobody to hear it
                const ssize_t sent = ::send(clientFd_, buffer.data(), static_cast<size_t>(n),
                                            MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    Disconnect();
                }
            }
        }

        if (clientFd_ < 0) {
            if (fds[2].revents & POLLIN) {
                clientFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (clientFd_ >= 0) {
                    // An answer goes back as soon as the line gives it.
                    const int one = 1;
                    setsockopt(clientFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    ++connections_;
                }
            }
            continue;
        }
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            for (;;) {
                const ssize_t n = ::recv(clientFd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    if (!ToLine(buffer.data(), static_cast<size_t>(n))) return;
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
                Disconnect();  // closed or reset: the next client may come
                break;
            }
        }
    }
}
