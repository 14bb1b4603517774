#include "modbus/MbtcpPort.h"
#include "modbus/ModbusMaster.h"
#include "serial/PortHolders.h"
#include "serial/Rs232.h"
#include "serial/TcpPort.h"
#include "settings/PortMap.h"

PortFactory SystemPortFactory(std::string settingsFile) {
    // One watch for the whole program: after the first open only a new open
    // by someone else makes the next one look through /proc again.
    auto holderWatch = std::make_shared<PortHolderWatch>();
    return
        [file = std::move(settingsFile), holderWatch](int32_t port) -> std::unique_ptr<SerialPort> {
            // The mapping is looked up for every exchange, so a changed "ports"
            // section applies from the next request on; it also decides which
            // transport serves the exchange.
            std::string device = SerialDevicePath(port, file);
            if (IsModbusTcpAddress(device)) return std::make_unique<MbtcpPort>(std::move(device));
            if (IsGatewayAddress(device)) return std::make_unique<TcpPort>(std::move(device));
            return std::make_unique<RS232Sync>([device](int32_t) { return device; }, holderWatch);
        };
}
