#include "win32/WindowEventPump.h"

#include "modbus/WaitSlices.h"

namespace {

HWND keyboardWindow = nullptr;
// Alt went down and nothing else has been pressed since.
bool altAlone = false;

// F10, or Alt pressed and released alone, opens the menu bar of the
// window that has the keyboard, as users of the system expect. The dialog
// manager's key handling (IsDialogMessageW) leaves the system keys to the
// default handling, which under some systems never gets them: the menu is
// opened here directly (SC_KEYMENU), then arrows and Enter work in it.
bool OpensMenu(const MSG& message) {
    if (message.message == WM_SYSKEYDOWN || message.message == WM_KEYDOWN) {
        if (message.wParam == VK_MENU) {
            // A key repeat keeps Alt alone; anything else ends it.
            if ((message.lParam & (1L << 30)) == 0) altAlone = true;
            return false;
        }
        altAlone = false;
        return message.wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) == 0;
    }
    if (message.message == WM_SYSKEYUP && message.wParam == VK_MENU) {
        const bool alone = altAlone;
        altAlone = false;
        return alone;
    }
    return false;
}

}  // namespace

void SetKeyboardWindow(HWND window) { keyboardWindow = window; }

HWND KeyboardWindow() { return keyboardWindow; }

void DispatchWindowMessage(MSG& message) {
    const bool ofKeyboardWindow =
        keyboardWindow != nullptr && IsWindow(keyboardWindow) &&
        (message.hwnd == keyboardWindow || IsChild(keyboardWindow, message.hwnd));
    if (ofKeyboardWindow && OpensMenu(message) && GetMenu(keyboardWindow) != nullptr) {
        SendMessageW(keyboardWindow, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return;
    }
    if (ofKeyboardWindow && IsDialogMessageW(keyboardWindow, &message)) return;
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
