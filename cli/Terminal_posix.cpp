#include <unistd.h>

#include "cli/Terminal.h"

void PrepareTerminal() {}

bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
