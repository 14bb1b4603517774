// RawPty: the pseudo-terminal of a simulated line (PtyBus) and of its tap
// (LineTap).
//
// OpenRawPty opens a pair: both ends close-on-exec, the master side
// non-blocking (the line's thread must never wait in write() for a program
// that stopped reading, where Stop could not reach it), and the slave side
// raw from the start, so that a program that does not set the line up itself
// gets the bytes untouched. It fills *masterFd, *slaveFd and *slavePath (e.g.
// "/dev/pts/5") and returns true; on failure it leaves nothing open, the
// descriptors at -1, and says why in *error.
#pragma once

#include <string>

bool OpenRawPty(int* masterFd, int* slaveFd, std::string* slavePath, std::string* error);

// Closes `fd` when it is open and marks it closed (-1).
void CloseFd(int& fd);
