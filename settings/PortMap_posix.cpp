/*
 * Turns a COM number into whatever non-empty text the file maps it to, gateway addresses included,
 * else into a built-in port: 3 gives /dev/ttyS2.
 */
#include <optional>

#include "settings/IniFile.h"
#include "settings/PortMap.h"

std::string SerialDevicePath(int32_t port, const std::string& file) {
    const std::optional<std::string> mapped = GetProfileString(kPortsSection, PortKey(port), file);
    if (mapped && !mapped->empty()) return *mapped;
    if (port < 1) return {};
    return "/dev/ttyS" + std::to_string(port - 1);
}
