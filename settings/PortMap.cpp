// What the port map is on every platform; which device a number opens is the
// platform's (PortMap_posix.cpp, PortMap_win.cpp).
#include "settings/PortMap.h"

#include <cctype>
#include <string_view>

#include "settings/IniFile.h"

namespace {

bool StartsWithScheme(const std::string& device, std::string_view scheme) {
    if (device.size() < scheme.size()) return false;
    for (size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(device[i])) != scheme[i]) return false;
    }
    return true;
}

}  // namespace

std::string PortKey(int32_t port) { return "com" + std::to_string(port); }

bool IsGatewayAddress(const std::string& device) {
    return StartsWithScheme(device, "tcp://") || IsModbusTcpAddress(device);
}

bool IsModbusTcpAddress(const std::string& device) { return StartsWithScheme(device, "mbtcp://"); }

bool SetSerialDevicePath(int32_t port, const std::string& devicePath, const std::string& file) {
    return WriteProfileString(kPortsSection, PortKey(port), devicePath, file);
}
