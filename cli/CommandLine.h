// CommandLine: the arguments of mbtester-cli, checked before anything runs.
//
// ParseCommandLine accepts the options -y/--yes, -v/--verbose, -h/--help,
// for scan --format text|csv|json, for monitor --format text|json and
// --duration SECONDS (also --format=..., --duration=...) anywhere among the
// arguments and exactly one command with its addresses.
// -h/--help anywhere before "--" asks for the help, whatever else is wrong.
// Every address must be a decimal number from 1 to 255; the first address of
// a scan or a search must not exceed its last. The search (detect) takes its
// range or none, and the options --baud, --parity, --stopbits (each a
// comma-separated LIST, or --key=LIST), --timeout MS, --first and --apply,
// which no other command accepts. Nothing is touched while parsing.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "operations/LineSearch.h"

struct CommandLine {
    enum class Command { Help, Scan, Change, Correct, Reset, Settings, Detect, Monitor };
    Command command = Command::Help;
    int first = 0;   // scan, detect: FROM; change: CURRENT; correct, reset: ADDRESS
    int second = 0;  // scan, detect: TO; change: NEW
    bool assumeYes = false;
    bool verbose = false;
    // scan, monitor: how the results are printed.
    enum class Format { Text, Csv, Json };
    Format format = Format::Text;
    // monitor: how long it listens; none: until Ctrl-C. A positive number of
    // seconds, a fraction allowed ("2.5"), at most 30 days.
    std::optional<std::chrono::milliseconds> duration;

    // detect: the search's options. The range of `search` is that of first
    // and second when rangeGiven; otherwise the caller chooses it.
    LineSearchOptions search;
    bool rangeGiven = false;
    bool apply = false;  // --apply: store the combination found first
};

// The command, or the text of a usage error (one line, Russian, no newline).
std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& args);

// The --help text.
std::string UsageText();
