// StopSignal: Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal or the SSH
// session went away) as the Stop button of the command line.
//
// Install sets handlers that only note the signal: they set a flag and write
// one byte into a pipe. The pipe's read end is polled beside the serial line,
// so a signal wakes a waiting request at once, with no race between testing
// the flag and going to sleep. The handlers are installed without SA_RESTART,
// so a blocking read of the terminal (the confirmation question) returns
// early too.
#pragma once

namespace StopSignal {

// Installs the handlers. Returns false when the pipe or a handler cannot be
// set up; the signals then end the program the default way.
bool Install();

// The descriptor that polls readable once a signal has come; -1 before Install.
int WaitFd();

// True when a signal has come since the last call; empties the pipe.
bool Consume();

}  // namespace StopSignal
