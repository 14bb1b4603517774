#include <windows.h>

#include <atomic>

#include "cli/StopSignal.h"
#include "modbus/WaitSlices.h"

namespace {

std::atomic<bool> signalled{false};
HANDLE stopEvent = nullptr;  // manual reset: set from a signal until Consume

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnControl(DWORD type) {
    signalled = true;
    SetEvent(stopEvent);
    switch (type) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return TRUE;  // handled: the operation stops, the program goes on
        default:
            // The console closes (or the user logs off): the system ends the
            // process once this returns, at the latest after five seconds.
            // Meanwhile the operation stops, completes its journal block and
            // the program ends on its own, which ends this thread too.
            Sleep(5000);
            return TRUE;
    }
}

}  // namespace

namespace StopSignal {

bool Install() {
    if (stopEvent != nullptr) return true;
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stopEvent == nullptr) return false;
    return SetConsoleCtrlHandler(OnControl, TRUE) != 0;
}

void Wait(int /*inputFd*/, int maxWaitMs) {
    UseMillisecondSlices();
    const DWORD timeout = maxWaitMs > 0 ? static_cast<DWORD>(maxWaitMs) : 0;
    if (stopEvent == nullptr) {
        Sleep(timeout);
        return;
    }
    WaitForSingleObject(stopEvent, timeout);
}

bool Consume() {
    if (stopEvent == nullptr) return false;
    // Reset before taking the flag: a signal in between then leaves both set
    // for the next call instead of a flag without a wake-up.
    ResetEvent(stopEvent);
    return signalled.exchange(false);
}

const char* StopKeysText() { return "Ctrl-C, Ctrl-Break или закрытие окна консоли"; }

}  // namespace StopSignal
