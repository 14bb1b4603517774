// Usage: the text of mbtester-cli --help, in Russian: the commands and their
// arguments, the options, the confirmation, how to stop a command on this
// system (StopSignal.h) and the exit codes.
#pragma once

#include <string>

// The --help text, ending with a newline.
std::string UsageText();
