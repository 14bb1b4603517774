/*
 * Implements the wake pipe with both ends non-blocking: a drain stops once the pipe is empty, and
 * a signal to a full pipe is dropped, which does no harm as it is readable already.
 */
#include <fcntl.h>
#include <unistd.h>

#include "WakePipe.h"

bool WakePipeOpen(int fds[2]) { return pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0; }

void WakePipeSignal(int writeFd) {
    const char byte = 1;
    [[maybe_unused]] auto n = write(writeFd, &byte, 1);
}

void WakePipeDrain(int readFd) {
    char sink[64];
    while (read(readFd, sink, sizeof sink) > 0) {
    }
}

void WakePipeClose(int fd) { close(fd); }
