// CommandLine: the arguments of mbtester-cli, checked before anything runs.
//
// ParseCommandLine accepts the options -y/--yes, -v/--verbose, -h/--help,
// for scan and read --format text|csv|json, for monitor and identify
// --format text|json
// and --duration SECONDS (also --format=..., --duration=...) anywhere among
// the arguments and exactly one command with its addresses.
// -h/--help anywhere before "--" asks for the help, whatever else is wrong.
// Every address must be a decimal number from 1 to 255; the first address of
// a scan or a search must not exceed its last. The search (detect) takes its
// range or none, and the options --baud, --parity, --stopbits (each a
// comma-separated LIST, or --key=LIST), --timeout MS, --first and --apply,
// which no other command accepts (SearchArguments.h). The register commands
// read and write take the device's address, the first register's protocol
// address and a count (read) or the values (write), and the options --table,
// --type, --order, --poll and --count (read), --function (write); a write's
// values are encoded while parsing, so that a value the type cannot hold is
// a usage error (RegisterArguments.h). Every option with a value takes it as
// the next argument or after "=" (OptionValue.h). An argument that reads as
// a negative number ("-5", "-1.5", "-inf") is a value of write, not an
// option. Nothing is touched while parsing. The --help text: Usage.h.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "modbus/ModbusSession.h"
#include "modbus/RegisterValue.h"
#include "operations/LineSearch.h"

// The registers of read and write, as the command line gives them.
struct RegisterArgs {
    RegisterTable table = rtHolding;
    ValueType type = ValueType::vtU16;
    WordOrder order = WordOrder::woABCD;
    uint16_t first = 0;  // FIRST: protocol address, 0-based
    // read: COUNT, in values of the type (for str the registers of the
    // text; for coils and discrete inputs bits).
    uint16_t count = 1;
    // read: the registers (or bits) one request reads: COUNT times the
    // registers of a value.
    uint16_t registers = 1;
    // read --poll: the interval; none: one read.
    std::optional<std::chrono::milliseconds> poll;
    // read --count: how many polls; none: until Ctrl-C.
    std::optional<uint64_t> polls;
    // write: the function (5, 6, 15 or 16) and what it writes: the encoded
    // registers, or the bits as 0 and 1; `texts` the values as typed.
    uint8_t function = 0;
    std::vector<uint16_t> values;
    std::vector<std::string> texts;
};

struct CommandLine {
    enum class Command {
        Help,
        Scan,
        Change,
        Correct,
        Reset,
        Settings,
        Detect,
        Monitor,
        Read,
        Write,
        Identify
    };
    Command command = Command::Help;
    // scan, detect: FROM; change: CURRENT; correct, reset, read, write,
    // identify: ADDRESS
    int first = 0;
    int second = 0;  // scan, detect: TO; change: NEW
    bool assumeYes = false;
    bool verbose = false;
    // scan, monitor, read, identify: how the results are printed.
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

    // read, write: the registers.
    RegisterArgs registers;
};

// The command, or the text of a usage error (one line, Russian, no newline).
std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& args);
