// How the window keeps handling its messages while an operation waits.
//
// The operations run on the window's thread. While an exchange waits for an
// answer it calls ProcessWindowEvents on every pass and sleeps in
// WaitForWindowActivity in between. The sleep is MsgWaitForMultipleObjectsEx
// on the thread's message queue with the slice as its time-out, so the thread
// sleeps without spinning until the window has a message (a repaint, a click
// on "Остановить", a menu command) or the time is up; the port is looked at
// by the exchange on every pass (a COM port offers nothing to wait on without
// overlapped I/O). Messages are dispatched nested in the operation, exactly
// as the main loop dispatches them: keyboard navigation (Tab, Space on a
// button) first goes through IsDialogMessageW of the window that asked for it.
#pragma once

#include <windows.h>

// Hands keyboard messages of `window` and its controls to IsDialogMessageW
// (Tab between the controls, Space on a button); nullptr stops it.
void SetKeyboardWindow(HWND window);
// The window set last (nullptr: none), so that a modal form can give it back.
HWND KeyboardWindow();

// Dispatches one message as the main loop and the pump do.
void DispatchWindowMessage(MSG& message);

// Handles every pending message of the thread, then returns. A WM_QUIT met
// here is posted again for the main loop.
void ProcessWindowEvents();

// Sleeps until the thread has a message or `maxWaitMs` milliseconds have
// passed, then handles what is pending. `inputFd` is not waited on (see the
// top); `maxWaitMs` <= 0 only handles what is pending. Early returns are
// allowed: callers loop until their own condition holds.
void WaitForWindowActivity(int inputFd, int maxWaitMs);
