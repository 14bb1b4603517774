// WakePipe: a pipe that a test's port hands out as its wait handle: a byte
// written makes the read end readable until it is drained. One declaration
// for both systems (WakePipe_posix.cpp, WakePipe_win.cpp); no read here ever
// waits.
#pragma once

// Makes the pipe: fds[0] the read end, fds[1] the write end. False on failure.
bool WakePipeOpen(int fds[2]);

void WakePipeSignal(int writeFd);

// Reads what waits in the pipe, without waiting for more.
void WakePipeDrain(int readFd);

void WakePipeClose(int fd);
