// Which serial device a COM number opens on this platform.
//
// The settings keep the port as a number. Port n opens the device named by key
// "com<n>" of section "ports" in settings.ini when that key exists (for example
// com3=/dev/ttyUSB0) with a non-empty value; otherwise /dev/ttyS<n-1>, the
// n-th built-in port. A value "tcp://HOST:PORT" names a serial-to-Ethernet
// gateway instead of a device (com3=tcp://10.0.0.5:4001), "mbtcp://HOST[:PORT]"
// a gateway that speaks Modbus TCP on its network side
// (com3=mbtcp://10.0.0.6); IsGatewayAddress and IsModbusTcpAddress are where
// that is decided. On Windows (PortMap_win.cpp) port n is the
// system's "COM<n>" unless its key names a gateway; device paths there are
// POSIX names and are not used.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kPortsSection = "ports";

// Key of section "ports" that maps COM number `port`, e.g. "com3".
std::string PortKey(int32_t port);

// Device path for COM number `port` as mapped by `file`. Returns an empty
// string for a port below 1 without a mapping (there is no such device).
std::string SerialDevicePath(int32_t port, const std::string& file);

// Whether the device text of a mapping names a gateway: it begins with
// "tcp://" or "mbtcp://" in any letter case. Everything else is a serial
// device path.
bool IsGatewayAddress(const std::string& device);

// Whether it names a Modbus TCP gateway: it begins with "mbtcp://" in any
// letter case.
bool IsModbusTcpAddress(const std::string& device);

// Stores `devicePath` as the device of COM number `port` in `file`.
// Returns false, leaving the file as it was, when the write fails.
bool SetSerialDevicePath(int32_t port, const std::string& devicePath, const std::string& file);
