// The port factory on Windows: every exchange gets an RS232Sync on the COM
// port of the settings' number (\\.\COMn). The "ports" section of
// settings.ini names POSIX devices and plays no part here.
#include "modbus/ModbusMaster.h"
#include "serial/Rs232_win.h"

PortFactory SystemPortFactory(std::string /*settingsFile*/) {
    return [](int32_t) -> std::unique_ptr<SerialPort> { return std::make_unique<RS232Sync>(); };
}
