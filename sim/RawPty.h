// RawPty: the pseudo-terminal of a simulated line (PtyBus) and of its tap
// (LineTap), and the gateways' side of it (TcpBus, MbtcpBus).
//
// OpenRawPty opens a pair: both ends close-on-exec, the master side
// non-blocking (the line's thread must never wait in write() for a program
// that stopped reading, where Stop could not reach it), and the slave side
// raw from the start, so that a program that does not set the line up itself
// gets the bytes untouched. It fills *masterFd, *slaveFd and *slavePath (e.g.
// "/dev/pts/5") and returns true; on failure it leaves nothing open, the
// descriptors at -1, and says why in *error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

bool OpenRawPty(int* masterFd, int* slaveFd, std::string* slavePath, std::string* error);

// Closes `fd` when it is open and marks it closed (-1).
void CloseFd(int& fd);

// Opens the device side `path` of a line's terminal as a gateway's serial
// port: read and write, non-blocking, close-on-exec, never the controlling
// terminal. Returns the descriptor, or -1 with `*error` set.
int OpenGatewaySide(const std::string& path, std::string* error);

// Writes all of `bytes` to the non-blocking terminal `fd`, waiting for room
// when it is full (the line reads all the time, so room comes soon). Returns
// false, with part of the bytes perhaps written, when `stopFd` becomes
// readable meanwhile or the write fails.
bool WriteToTerminal(int fd, const uint8_t* bytes, size_t size, int stopFd);
