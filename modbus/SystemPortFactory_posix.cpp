#include "modbus/ModbusMaster.h"
#include "serial/Rs232.h"
#include "settings/PortMap.h"

PortFactory SystemPortFactory(std::string settingsFile) {
    // One watch for the whole program: after the first open only a new open
    // by someone else makes the next one look through /proc again.
    auto holderWatch = std::make_shared<PortHolderWatch>();
    return [file = std::move(settingsFile), holderWatch]() -> std::unique_ptr<SerialPort> {
        // The mapping is looked up at every open, so a changed "ports"
        // section applies from the next request on.
        return std::make_unique<RS232Sync>(
            [file](int32_t port) { return SerialDevicePath(port, file); }, holderWatch);
    };
}
