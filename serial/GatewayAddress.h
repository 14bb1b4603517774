// GatewayAddress: the address of a serial-to-Ethernet gateway as the port map
// writes it, "tcp://HOST:PORT", taken apart for a connect.
//
// HOST is an IPv4 address, an IPv6 address in brackets ("tcp://[::1]:4001")
// or a host name; PORT a number from 1 to 65535 (leading zeros allowed). The
// scheme may be written in any letter case. Only the text is looked at: no
// name is resolved here, so the parse is the same on every system.
#pragma once

#include <cstdint>
#include <string>

// The parts of a gateway's address.
struct GatewayAddress {
    std::string host;  // without brackets
    uint16_t port = 0;
};

// Splits `text`, "tcp://HOST:PORT", into `*address`. Returns an empty text on
// success; otherwise, in the user's words (Russian), what is wrong with it (no
// port, a port out of range, an IPv6 address without brackets, ...), and
// `*address` is left unchanged.
std::string ParseGatewayAddress(const std::string& text, GatewayAddress* address);
