// StopSignal: the user's ways to stop the command line, as its Stop button.
// One implementation per platform (StopSignal_posix.cpp, StopSignal_win.cpp).
//
// POSIX: Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal or the SSH
// session went away). Install sets handlers that only note the signal: they
// set a flag and write one byte into a pipe. Wait polls the pipe's read end
// beside the serial line, so a signal wakes a waiting request at once, with
// no race between testing the flag and going to sleep. The handlers are
// installed without SA_RESTART, so a blocking read of the terminal (the
// confirmation question) returns early too.
//
// Windows: Ctrl-C, Ctrl-Break and the closing of the console window
// (SetConsoleCtrlHandler). The handler sets a flag and an event, and Wait
// sleeps on the event for the slice.
#pragma once

namespace StopSignal {

// Installs the handlers. Returns false when the pipe or a handler cannot be
// set up; the signals then end the program the default way.
bool Install();

// Sleeps until `inputFd` polls readable (POSIX; no port of Windows has a
// descriptor, and there it is ignored), a stop signal has come, or
// `maxWaitMs` milliseconds have passed. Returns early, without consuming the
// signal, when one is pending; before Install it waits for the line and the
// time only.
void Wait(int inputFd, int maxWaitMs);

// True when a signal has come since the last call; empties the pipe.
bool Consume();

// How the user stops the program on this system, for the help text:
// "Ctrl-C (или SIGTERM, ...)" or "Ctrl-C, Ctrl-Break или закрытие окна консоли".
const char* StopKeysText();

}  // namespace StopSignal
