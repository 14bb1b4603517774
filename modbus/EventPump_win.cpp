// PollEventPump on Windows. No port of this platform hands out something to
// wait on for input (a COM handle would need overlapped I/O), so the wait is
// a sleep of the slice the exchange asks for, at most a few milliseconds;
// the exchange looks at the port on every pass.
#include <windows.h>

#include "modbus/EventPump.h"
#include "modbus/WaitSlices.h"

void PollEventPump::WaitForActivity(int /*inputFd*/, int maxWaitMs) {
    UseMillisecondSlices();
    Sleep(maxWaitMs > 0 ? static_cast<DWORD>(maxWaitMs) : 0);
}
