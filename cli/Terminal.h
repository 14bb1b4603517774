// Terminal: what mbtester-cli needs of the terminal it runs in, one
// implementation per platform (Terminal_posix.cpp, Terminal_win.cpp).
#pragma once

// Makes the terminal show the program's UTF-8 text as it is. On POSIX the
// terminal's own setting decides and nothing is done. On Windows a console
// is switched to the UTF-8 code page for output and input and, where it can,
// to the control sequences the progress line uses; output to a file or a
// pipe stays UTF-8 bytes either way.
void PrepareTerminal();

// True when stderr is a terminal that can show the scan's progress line
// (which rewrites itself with "\r" and "ESC [K"); on Windows as
// PrepareTerminal found it, false before.
bool StderrIsTerminal();

// True when what the user types on stdin shows on stderr's line as it is
// typed: both are the same terminal (console), which echoes the answer and
// its Enter. False for an answer from a pipe or a file, which leaves the
// cursor on the question's line.
bool StdinEchoesOnStderr();
