/*
 * Relays bytes between one TCP client at a time and the device side of a pseudo-terminal line.
 * Start builds the chain in order of need: the line, the descriptor on its terminal, the listener,
 * the eventfd, and last the thread, so that Serve finds every descriptor in place. While the
 * thread runs, clientFd_ belongs to it alone. Stop therefore signals and joins before it closes
 * anything, and connections_ is atomic because other threads may read it meanwhile.
 */
#include "sim/TcpBus.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "sim/RawPty.h"

TcpBus::TcpBus(std::shared_ptr<DeviceBus> bus) : line_(std::move(bus)) {}

TcpBus::~TcpBus() { Stop(); }

bool TcpBus::Start(const std::string& host, uint16_t port, std::string* error) {
    // Returns directly rather than through fail, which would close the descriptors the running
    // thread is using.
    if (thread_.joinable()) {
        *error = "the bus is already being served";
        return false;
    }
    // Undoes a start that got only part of the way, whichever step failed, and clears the address
    // and port so that no stale ones are reported.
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
    if (!IsLoopbackHost(host)) return fail(host + " is no loopback address");
    if (!line_.Start("", error)) return fail(*error);
    // The gateway's serial port: the device side of the line's terminal.
    lineFd_ = OpenGatewaySide(line_.SlavePath(), error);
    if (lineFd_ < 0) return fail(*error);
    if (!ListenOnLoopback(host, port, &listenFd_, &port_, error)) return fail(*error);
    // Built from port_, which the listener filled in, because the requested port may be 0.
    address_ = ServedAddress("tcp", host, port_);

    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return fail(std::string("cannot make an eventfd: ") + std::strerror(errno));
    connections_ = 0;
    thread_ = std::thread(&TcpBus::Serve, this);
    return true;
}

void TcpBus::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // Serve never reads the eventfd, so it stays readable and the wake-up cannot be lost, even
        // when it comes before the next poll.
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
            // Reads on without a client too, so that the next one does not receive old bytes.
            for (;;) {
                const ssize_t n = ::read(lineFd_, buffer.data(), buffer.size());
                if (n <= 0) break;
                if (clientFd_ < 0) continue;  // nobody to hear it
                const ssize_t sent = ::send(clientFd_, buffer.data(), static_cast<size_t>(n),
                                            MSG_NOSIGNAL | MSG_DONTWAIT);
                // A full send buffer costs only this chunk; any other error ends the connection.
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
        // Hang-up and error also go through recv, so bytes that came before the close still reach
        // the line.
        if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) {
            for (;;) {
                const ssize_t n = ::recv(clientFd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0) {
                    if (!WriteToTerminal(lineFd_, buffer.data(), static_cast<size_t>(n), stopFd_))
                        return;
                    continue;
                }
                if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
                Disconnect();  // closed or reset: the next client may come
                break;
            }
        }
    }
}
