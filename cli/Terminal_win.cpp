#include <windows.h>

#include "cli/Terminal.h"

namespace {

// Set once PrepareTerminal found stderr to be a console that takes the
// control sequences.
bool progressConsole = false;

}  // namespace

void PrepareTerminal() {
    // Without this a console shows the UTF-8 bytes in its OEM code page (866
    // on a Russian system): unreadable.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file, a pipe and the NUL device (which
    // _isatty would take for a terminal).
    if (error == nullptr || error == INVALID_HANDLE_VALUE || !GetConsoleMode(error, &mode)) return;
    progressConsole =
        (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
        SetConsoleMode(error, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

bool StderrIsTerminal() { return progressConsole; }

bool StdinEchoesOnStderr() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD inputMode = 0;
    DWORD errorMode = 0;
    // GetConsoleMode fails for a pipe, a file and NUL; a console echoes only
    // with ENABLE_ECHO_INPUT.
    return input != nullptr && input != INVALID_HANDLE_VALUE && error != nullptr &&
           error != INVALID_HANDLE_VALUE && GetConsoleMode(input, &inputMode) &&
           GetConsoleMode(error, &errorMode) && (inputMode & ENABLE_ECHO_INPUT) != 0;
}
