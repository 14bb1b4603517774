#include "settings/PortMap.h"

#include <optional>

#include "settings/IniFile.h"

std::string PortKey(int32_t port) { return "com" + std::to_string(port); }

std::string SerialDevicePath(int32_t port, const std::string& file) {
    const std::optional<std::string> mapped = GetProfileString(kPortsSection, PortKey(port), file);
    if (mapped && !mapped->empty()) return *mapped;
    if (port < 1) return {};
    return "/dev/ttyS" + std::to_string(port - 1);
}

bool SetSerialDevicePath(int32_t port, const std::string& devicePath, const std::string& file) {
    return WriteProfileString(kPortsSection, PortKey(port), devicePath, file);
}
