// CommandLine: the arguments of mbtester-cli, checked before anything runs.
//
// ParseCommandLine accepts the options -y/--yes, -v/--verbose, -h/--help and,
// for scan, --format text|csv|json (also --format=...) anywhere among the
// arguments and exactly one command with its addresses.
// -h/--help anywhere before "--" asks for the help, whatever else is wrong.
// Every address must be a decimal number from 1 to 255; a scan's first address
// must not exceed its last. Nothing is touched while parsing.
#pragma once

#include <string>
#include <variant>
#include <vector>

struct CommandLine {
    enum class Command { Help, Scan, Change, Correct, Reset, Settings };
    Command command = Command::Help;
    int first = 0;   // scan: FROM; change: CURRENT; correct, reset: ADDRESS
    int second = 0;  // scan: TO; change: NEW
    bool assumeYes = false;
    bool verbose = false;
    // scan: how the results are printed.
    enum class Format { Text, Csv, Json };
    Format format = Format::Text;
};

// The command, or the text of a usage error (one line, Russian, no newline).
std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
const char* UsageText();
