// What the port map is on every platform; which device a number opens is the
// platform's (PortMap_posix.cpp, PortMap_win.cpp).
#include "settings/PortMap.h"

#include <cctype>

#include "settings/IniFile.h"

std::string PortKey(int32_t port) { return "com" + std::to_string(port); }

bool IsGatewayAddress(const std::string& device) {
    static constexpr char kScheme[] = "tcp://";
    static constexpr size_t kSchemeSize = sizeof kScheme - 1;
    if (device.size() < kSchemeSize) return false;
    for (size_t i = 0; i < kSchemeSize; ++i) {
        if (std::tolower(static_cast<unsigned char>(device[i])) != kScheme[i]) return false;
    }
    return true;
}

bool SetSerialDevicePath(int32_t port, const std::string& devicePath, const std::string& file) {
    return WriteProfileString(kPortsSection, PortKey(port), devicePath, file);
}
