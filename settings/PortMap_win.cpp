// Which serial device a COM number opens on Windows: the system's own COM
// port of that number. The "ports" section names POSIX devices; it is kept in
// the file (a settings.ini may travel between the two systems) but not read.
#include "settings/PortMap.h"

std::string SerialDevicePath(int32_t port, const std::string& /*file*/) {
    if (port < 1) return {};
    return "COM" + std::to_string(port);
}
