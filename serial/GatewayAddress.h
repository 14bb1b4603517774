// GatewayAddress: the address of a gateway as the port map writes it, taken
// apart for a connect: "tcp://HOST:PORT" for a transparent serial-to-Ethernet
// gateway, "mbtcp://HOST[:PORT]" for one that speaks Modbus TCP on its
// network side (port 502, the Modbus TCP port, when none is written).
//
// HOST is an IPv4 address, an IPv6 address in brackets ("tcp://[::1]:4001")
// or a host name; PORT a number from 1 to 65535 (leading zeros allowed). The
// scheme may be written in any letter case. Only the text is looked at: no
// name is resolved here, so the parse is the same on every system.
#pragma once

#include <cstdint>
#include <string>

// What the gateway speaks on its network side.
enum class GatewayKind {
    gkTransparent,  // tcp://: the RTU frames themselves
    gkModbusTcp,    // mbtcp://: MBAP header and PDU
};

// The port a Modbus TCP gateway listens on when the address names none.
inline constexpr uint16_t kModbusTcpPort = 502;

// The parts of a gateway's address.
struct GatewayAddress {
    std::string host;  // without brackets
    uint16_t port = 0;
    GatewayKind kind = GatewayKind::gkTransparent;
};

// Splits `text`, "tcp://HOST:PORT" or "mbtcp://HOST[:PORT]", into `*address`.
// Returns an empty text on success; otherwise, in the user's words (Russian),
// what is wrong with it (no port after tcp://, a port out of range, an IPv6
// address without brackets, ...), and `*address` is left unchanged.
std::string ParseGatewayAddress(const std::string& text, GatewayAddress* address);

// The address of the same host and port as "tcp://HOST:PORT" (IPv6 in
// brackets), the form a TCP connection is made from.
std::string TcpAddressText(const GatewayAddress& address);
