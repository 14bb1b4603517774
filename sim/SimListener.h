// SimListener: the listening socket of the simulated gateways (TcpBus,
// MbtcpBus), on a loopback address only: mbsim is for tests and
// demonstrations on one machine, never a server on a network.
#pragma once

#include <cstdint>
#include <string>

// Splits a gateway's "HOST:PORT" as mbsim takes it (--tcp, --mbtcp): HOST a
// numeric loopback address (127.x.x.x, ::1 or [::1]) or "localhost"
// (127.0.0.1), PORT 0 to 65535, 0 for any free one. Returns an empty text on
// success, else what is wrong; `*host` and `*port` are then unchanged.
std::string ParseListenAddress(const std::string& text, std::string* host, uint16_t* port);

// Whether `host` is a numeric loopback address.
bool IsLoopbackHost(const std::string& host);

// Listens on `host` (a numeric loopback address) and `port` (0: one the
// system picks) with a non-blocking, close-on-exec socket that may take a
// port still in TIME_WAIT. Returns true with `*fd` and `*boundPort` set. On
// failure returns false with `*error` set and nothing left open.
bool ListenOnLoopback(const std::string& host, uint16_t port, int* fd, uint16_t* boundPort,
                      std::string* error);

// What a master is told to map, e.g. "tcp://127.0.0.1:40123" or
// "mbtcp://[::1]:502" for `scheme` "tcp" or "mbtcp".
std::string ServedAddress(const std::string& scheme, const std::string& host, uint16_t port);
