/*
 * Implements the wake pipe on the C runtime's descriptors, in binary mode so that bytes pass
 * unchanged.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "WakePipe.h"

bool WakePipeOpen(int fds[2]) { return _pipe(fds, 64, _O_BINARY | _O_NOINHERIT) == 0; }

void WakePipeSignal(int writeFd) {
    const char byte = 1;
    _write(writeFd, &byte, 1);
}

void WakePipeDrain(int readFd) {
    char sink[64];
    // A Windows pipe has no non-blocking read: take only what is there.
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(readFd));
    DWORD waiting = 0;
    // Each read asks for no more than is waiting, so it cannot block: 100 bytes go as 64 and then
    // 36. A failed peek ends the loop too.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0)
        _read(readFd, sink, waiting < sizeof sink ? waiting : sizeof sink);
}

void WakePipeClose(int fd) { _close(fd); }
