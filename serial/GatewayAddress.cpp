#include "serial/GatewayAddress.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr char kScheme[] = "tcp://";
constexpr size_t kSchemeSize = sizeof kScheme - 1;
constexpr uint32_t kHighestPort = 65535;

const char kNoPort[] = "не указан порт: нужно tcp://адрес:порт";

bool StartsWithScheme(const std::string& text) {
    if (text.size() < kSchemeSize) return false;
    for (size_t i = 0; i < kSchemeSize; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
    }
    return true;
}

bool IsDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

}  // namespace

std::string ParseGatewayAddress(const std::string& text, GatewayAddress* address) {
    if (!StartsWithScheme(text)) return "адрес шлюза должен начинаться с tcp://";
    const std::string rest = text.substr(kSchemeSize);
    std::string host;
    std::string portText;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return "нет скобки ] после адреса IPv6";
        host = rest.substr(1, close - 1);
        if (close + 1 >= rest.size() || rest[close + 1] != ':') return kNoPort;
        portText = rest.substr(close + 2);
    } else {
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) return kNoPort;
        host = rest.substr(0, colon);
        // "tcp://::1:502" cannot be told apart from a port number without them.
        if (host.find(':') != std::string::npos) {
            return "адрес IPv6 пишется в скобках: tcp://[адрес]:порт";
        }
        portText = rest.substr(colon + 1);
    }
    if (host.empty()) return "не указан адрес шлюза";
    for (const char c : host) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0 || c == '/' || c == '[' || c == ']' ||
            c == '@') {
            return "недопустимый знак в адресе шлюза: «" + std::string(1, c) + "»";
        }
    }
    if (portText.empty()) return kNoPort;
    if (!IsDigits(portText)) return "порт «" + portText + "» не число";
    // Capped, so that any number of digits cannot overflow.
    uint32_t port = 0;
    for (const char c : portText)
        port = std::min<uint32_t>(port * 10 + (c - '0'), kHighestPort + 1);
    if (port < 1 || port > kHighestPort) return "порт " + portText + " вне диапазона 1..65535";
    address->host = host;
    address->port = static_cast<uint16_t>(port);
    return {};
}
