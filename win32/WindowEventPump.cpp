#include "win32/WindowEventPump.h"

#include "modbus/WaitSlices.h"

namespace {

HWND keyboardWindow = nullptr;

}  // namespace

void SetKeyboardWindow(HWND window) { keyboardWindow = window; }

void DispatchWindowMessage(MSG& message) {
    if (keyboardWindow != nullptr && IsWindow(keyboardWindow) &&
        (message.hwnd == keyboardWindow || IsChild(keyboardWindow, message.hwnd)) &&
        IsDialogMessageW(keyboardWindow, &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void ProcessWindowEvents() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The main loop must see it; the operation finishes first.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        DispatchWindowMessage(message);
    }
}

void WaitForWindowActivity(int /*inputFd*/, int maxWaitMs) {
    if (maxWaitMs > 0) {
        UseMillisecondSlices();
        // MWMO_INPUTAVAILABLE: a message already queued (but looked at by
        // some PeekMessage without being taken) also ends the wait.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(maxWaitMs), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
    ProcessWindowEvents();
}
