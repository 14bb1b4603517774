// WakePipe: a pipe that a test's port hands out as its wait handle: a byte
// written makes the read end readable until it is drained. The test support
// of both systems in one place; no read here ever waits.
#pragma once

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

// Makes the pipe: fds[0] the read end, fds[1] the write end. False on failure.
inline bool WakePipeOpen(int fds[2]) {
#ifdef _WIN32
    return _pipe(fds, 64, _O_BINARY | _O_NOINHERIT) == 0;
#else
    return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
#endif
}

inline void WakePipeSignal(int writeFd) {
    const char byte = 1;
#ifdef _WIN32
    _write(writeFd, &byte, 1);
#else
    [[maybe_unused]] auto n = write(writeFd, &byte, 1);
#endif
}

// Reads what waits in the pipe, without waiting for more.
inline void WakePipeDrain(int readFd) {
    char sink[64];
#ifdef _WIN32
    // A Windows pipe has no non-blocking read: take only what is there.
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(readFd));
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0)
        _read(readFd, sink, waiting < sizeof sink ? waiting : sizeof sink);
#else
    while (read(readFd, sink, sizeof sink) > 0) {
    }
#endif
}

inline void WakePipeClose(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}
