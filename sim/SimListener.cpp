/*
 * Parses the address a gateway is to serve on, opens its listening socket and formats the address
 * for display. IsLoopbackHost guards both the parser and the socket function, so neither depends
 * on the other having been called. The parser hands out a numeric host, the form ListenOnLoopback
 * needs. With port 0 the real port is known only after listening, so ServedAddress should be given
 * the bound port.
 */
#include "sim/SimListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kHighestPort = 65535;
// Connections the system takes before the gateway accepts them.
constexpr int kListenBacklog = 8;

}  // namespace

bool IsLoopbackHost(const std::string& host) {
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string ParseListenAddress(const std::string& text, std::string* host, uint16_t* port) {
    std::string name;
    std::string portText;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        // The size test comes before the index, so `[::1]` without a port is not read past its
        // end. In `[::1]:502` the bracket is at 4, the host is `::1` and the port starts at 6.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return "'" + text + "' is not [IPV6]:PORT";
        }
        name = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        // The last colon splits, so `::1:502` works without brackets. A lone `::1` splits into `:`
        // and `1` and is refused as no loopback address.
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) return "'" + text + "' is not HOST:PORT";
        name = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    // Replaced before the check, which knows numeric addresses only.
    if (name == "localhost") name = "127.0.0.1";
    if (!IsLoopbackHost(name)) {
        return "'" + name + "' is no loopback address: mbsim serves on 127.0.0.1 or ::1 only";
    }
    // The order matters: at most five digits, and nothing but digits, means that stoul can neither
    // throw nor accept a sign.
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

bool ListenOnLoopback(const std::string& host, uint16_t port, int* fd, uint16_t* boundPort,
                      std::string* error) {
    int socketFd = -1;
    // The message, with its errno text, is built before close runs and could change errno. Until
    // the socket exists, socketFd is -1 and nothing is closed.
    auto fail = [&](const std::string& what) {
        *error = what;
        if (socketFd >= 0) ::close(socketFd);
        return false;
    };
    if (!IsLoopbackHost(host)) return fail(host + " is no loopback address");

    sockaddr_storage address{};
    socklen_t length = 0;
    // A colon occurs only in the IPv6 form. The inet_pton results below need no test, since
    // IsLoopbackHost has parsed the same text.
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

    socketFd = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socketFd < 0) return fail(std::string("cannot make a socket: ") + std::strerror(errno));
    // A restarted mbsim may take its port again while the last run's
    // connections linger in TIME_WAIT.
    const int one = 1;
    // Must come before bind, which is where the option counts.
    setsockopt(socketFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(socketFd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        return fail("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                    std::strerror(errno));
    }
    if (::listen(socketFd, kListenBacklog) != 0) {
        return fail(std::string("listen: ") + std::strerror(errno));
    }
    // Asks the system for the port, as a request for port 0 leaves the choice to bind.
    socklen_t boundLength = sizeof address;
    if (::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &boundLength) != 0) {
        return fail(std::string("getsockname: ") + std::strerror(errno));
    }
    *boundPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    *fd = socketFd;
    return true;
}

std::string ServedAddress(const std::string& scheme, const std::string& host, uint16_t port) {
    // The brackets keep the port's colon apart from those of an IPv6 host.
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
