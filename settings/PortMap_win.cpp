// Which device a COM number opens on Windows: a gateway that key "com<n>" of
// the "ports" section names by "tcp://HOST:PORT" or "mbtcp://HOST[:PORT]",
// otherwise the system's own COM port of that number. Device paths in that
// section are POSIX names; they are kept in the file (a settings.ini may
// travel between the two systems) but not used.
#include <optional>

#include "settings/IniFile.h"
#include "settings/PortMap.h"

std::string SerialDevicePath(int32_t port, const std::string& file) {
    const std::optional<std::string> mapped = GetProfileString(kPortsSection, PortKey(port), file);
    if (mapped && IsGatewayAddress(*mapped)) return *mapped;
    if (port < 1) return {};
    return "COM" + std::to_string(port);
}
