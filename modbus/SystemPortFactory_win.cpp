// The port factory on Windows: a COM number whose key of the "ports" section
// holds a gateway's "tcp://HOST:PORT" gets a TcpPort, "mbtcp://HOST[:PORT]"
// an MbtcpPort, every other one an RS232Sync on the system's COM port of that
// number (\\.\COMn). Device paths of that section are POSIX names and play no
// part here (PortMap_win.cpp).
#include "modbus/MbtcpPort.h"
#include "modbus/ModbusMaster.h"
#include "serial/Rs232.h"
#include "serial/TcpPort.h"
#include "settings/PortMap.h"

PortFactory SystemPortFactory(std::string settingsFile) {
    return [file = std::move(settingsFile)](int32_t port) -> std::unique_ptr<SerialPort> {
        // Looked up for every exchange, as on POSIX systems: a changed
        // mapping applies from the next request on.
        std::string device = SerialDevicePath(port, file);
        if (IsModbusTcpAddress(device)) return std::make_unique<MbtcpPort>(std::move(device));
        if (IsGatewayAddress(device)) return std::make_unique<TcpPort>(std::move(device));
        return std::make_unique<RS232Sync>();
    };
}
