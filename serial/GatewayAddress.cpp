#include "serial/GatewayAddress.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view kTcpScheme = "tcp://";
constexpr std::string_view kModbusTcpScheme = "mbtcp://";
constexpr uint32_t kHighestPort = 65535;

bool StartsWith(const std::string& text, std::string_view scheme) {
    if (text.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != scheme[i]) return false;
    }
    return true;
}

// all_of is true for an empty range, hence the separate test for empty text.
bool IsDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

std::string ParseGatewayAddress(const std::string& text, GatewayAddress* address) {
    GatewayKind kind = GatewayKind::gkTransparent;
    std::string_view scheme = kTcpScheme;
    if (StartsWith(text, kModbusTcpScheme)) {
        kind = GatewayKind::gkModbusTcp;
        scheme = kModbusTcpScheme;
    } else if (!StartsWith(text, kTcpScheme)) {
        return "адрес шлюза должен начинаться с tcp:// или mbtcp://";
    }
    // Only a Modbus TCP gateway has a port of its own to fall back on.
    const bool portRequired = kind == GatewayKind::gkTransparent;
    const std::string noPort = "не указан порт: нужно tcp://адрес:порт";
    const std::string rest = text.substr(scheme.size());
    std::string host;
    std::string portText;
    bool portGiven = true;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return "нет скобки ] после адреса IPv6";
        // For "[::1]:4001" the bracket closes at index 4, so the host is the 3 characters "::1"
        // and the port text starts at index 6.
        host = rest.substr(1, close - 1);
        if (close + 1 == rest.size() && !portRequired) {
            portGiven = false;
        } else {
            if (close + 1 >= rest.size() || rest[close + 1] != ':') {
                return portRequired ? noPort : "после адреса IPv6 в скобках ожидается :порт";
            }
            portText = rest.substr(close + 2);
        }
    } else {
        // Splitting at the last colon leaves any earlier one in the host, where it gives away an
        // IPv6 address without brackets: "::1:502" splits into "::1" and "502".
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            if (portRequired) return noPort;
            host = rest;
            portGiven = false;
        } else {
            host = rest.substr(0, colon);
            // "tcp://::1:502" cannot be told apart from a port number without them.
            if (host.find(':') != std::string::npos) {
                return "адрес IPv6 пишется в скобках: " + std::string(scheme) + "[адрес]:порт";
            }
            portText = rest.substr(colon + 1);
        }
    }
    if (host.empty()) return "не указан адрес шлюза";
    for (const char c : host) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '/' || c == '[' || c == ']' ||
            c == '@') {
            return "недопустимый знак в адресе шлюза: «" + std::string(1, c) + "»";
        }
    }
    uint32_t port = kModbusTcpPort;
    if (portGiven) {
        if (portText.empty()) return portRequired ? noPort : "после двоеточия не указан порт";
        if (!IsDigits(portText)) return "порт «" + portText + "» не число";
        // Capped, so that any number of digits cannot overflow.
        port = 0;
        // The cap, 65536, holds once reached: a further digit gives at most 655369, which fits 32
        // bits and is cut back again. So "99999" ends out of range, while "00502" gives 502.
        for (const char c : portText)
            port = std::min<uint32_t>(port * 10 + (c - '0'), kHighestPort + 1);
        if (port < 1 || port > kHighestPort) return "порт " + portText + " вне диапазона 1..65535";
    }
    address->host = host;
    address->port = static_cast<uint16_t>(port);
    address->kind = kind;
    return {};
}

std::string TcpAddressText(const GatewayAddress& address) {
    // A host that ParseGatewayAddress accepted holds a colon only if it came in brackets.
    const bool ipv6 = address.host.find(':') != std::string::npos;
    return std::string(kTcpScheme) + (ipv6 ? "[" + address.host + "]" : address.host) + ":" +
           std::to_string(address.port);
}
