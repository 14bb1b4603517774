#include "modbus/EventPump.h"

#include <poll.h>

void PollEventPump::WaitForActivity(int inputFd, int maxWaitMs) {
    if (maxWaitMs < 0) maxWaitMs = 0;  // never block without end
    if (inputFd < 0) {
        poll(nullptr, 0, maxWaitMs);
        return;
    }
    pollfd input{inputFd, POLLIN, 0};
    // An interrupted poll just ends this slice early: the caller loops anyway.
    poll(&input, 1, maxWaitMs);
}
