// How the window keeps handling its events while an operation waits.
//
// The operations run on the window's thread. While an exchange waits for an
// answer it calls ProcessWindowEvents on every pass and sleeps in
// WaitForWindowActivity in between. The sleep is the event dispatcher's own
// blocking wait, with the line's descriptor and a single-shot timer added as
// extra wake-up sources, so the thread sleeps without spinning until the line
// has input, the window has an event (a repaint, a click on "Остановить", a
// menu command) or the time is up. Events that arrive are handled inside the
// wait, nested in the operation, exactly as ProcessWindowEvents would handle
// them.
#pragma once

// Handles every pending event of the application, then returns.
void ProcessWindowEvents();

// Sleeps until `inputFd` polls readable (or fails), an event has been handled,
// or `maxWaitMs` milliseconds have passed. `inputFd` -1 waits for events and
// time only; `maxWaitMs` <= 0 only handles what is pending. Spurious early
// returns are allowed: callers loop until their own condition holds.
void WaitForWindowActivity(int inputFd, int maxWaitMs);
