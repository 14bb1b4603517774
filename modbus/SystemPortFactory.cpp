#include "modbus/ModbusMaster.h"
#include "serial/Rs232.h"
#include "settings/PortMap.h"

PortFactory SystemPortFactory(std::string settingsFile) {
    return [file = std::move(settingsFile)]() -> std::unique_ptr<SerialPort> {
        // The mapping is looked up at every open, so a changed "ports"
        // section applies from the next request on.
        return std::make_unique<RS232Sync>(
            [file](int32_t port) { return SerialDevicePath(port, file); });
    };
}
