#include <sys/stat.h>
#include <unistd.h>

#include "cli/Terminal.h"

void PrepareTerminal() {}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StdinEchoesOnStderr() {
    if (isatty(STDIN_FILENO) != 1 || isatty(STDERR_FILENO) != 1) return false;
    // Two terminals would each show only their own half.
    struct stat in {};
    struct stat err {};
    if (fstat(STDIN_FILENO, &in) != 0 || fstat(STDERR_FILENO, &err) != 0) return true;
    return in.st_rdev == err.st_rdev;
}
