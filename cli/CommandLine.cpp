/*
 * Turns the argument list into one checked CommandLine or the text of the first error found. A
 * first pass looks only for a help request; a second sorts the arguments into words and options,
 * since the command may stand after its options. Options whose meaning depends on the command are
 * kept as text, or remembered by name, until the command is looked up in kCommands. The checks
 * that follow run in a fixed order (argument count, misplaced options, addresses, registers,
 * duration, format, range), which decides the error reported when several apply.
 */
#include "cli/CommandLine.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "cli/OptionValue.h"
#include "cli/RegisterArguments.h"
#include "cli/SearchArguments.h"
#include "operations/OperationSupport.h"

namespace {

// Strict on purpose, as the windows' lists: "0", "256", "+5", "5x" and ""
// would otherwise turn into some other device's address.
std::optional<int> AddressArg(const std::string& text) {
    const std::optional<uint8_t> address = ParseAddress(text);
    if (!address) return std::nullopt;
    return *address;
}

// The options with a value that are neither the search's nor the register
// commands'. A missing value of theirs is told in words of its own ("ключ
// --format требует значения"), the others' as "не указано значение ключа".
constexpr const char* kDurationOption = "--duration";
constexpr const char* kFormatOption = "--format";
// ParseCommandLine tells these two apart by name, so an option added here also needs a branch of
// its own there; otherwise its value would land among the register options.
constexpr const char* kGeneralValueOptions[] = {kDurationOption, kFormatOption};

// One row per command: the argument count it accepts, both limits included, and the synopsis
// quoted when the count is wrong.
struct CommandSpec {
    const char* name;
    CommandLine::Command command;
    size_t least;  // arguments after the command
    size_t most;
    const char* synopsis;
};

// No count of arguments exceeds this, so the upper limit never refuses a command that has it.
constexpr size_t kAny = std::numeric_limits<size_t>::max();

// Except for read and write, every argument of a command is parsed as an address into one of two
// slots, so such a row must not allow more than two. The limits of detect alone would let a single
// argument through; ParseCommandLine refuses that case itself.
constexpr CommandSpec kCommands[] = {
    {"scan", CommandLine::Command::Scan, 2, 2, "scan FROM TO"},
    {"change", CommandLine::Command::Change, 2, 2, "change CURRENT NEW"},
    {"correct", CommandLine::Command::Correct, 1, 1, "correct ADDRESS"},
    {"reset", CommandLine::Command::Reset, 1, 1, "reset ADDRESS"},
    {"settings", CommandLine::Command::Settings, 0, 0, "settings"},
    {"detect", CommandLine::Command::Detect, 0, 2, "detect [FROM TO]"},
    {"monitor", CommandLine::Command::Monitor, 0, 0, "monitor"},
    {"read", CommandLine::Command::Read, 2, 3, "read ADDRESS FIRST [COUNT]"},
    {"write", CommandLine::Command::Write, 3, kAny, "write ADDRESS FIRST VALUE..."},
    {"identify", CommandLine::Command::Identify, 1, 1, "identify ADDRESS"},
};

// Seconds as "10" or "2.5": digits, at most one point, more than zero, at
// most 30 days; whole milliseconds.
std::optional<std::chrono::milliseconds> DurationArg(const std::string& text) {
    // 2,592,000,000 ms, more than 32 bits signed can hold, hence the 64-bit arithmetic.
    constexpr int64_t kMaxMs = 30LL * 24 * 3600 * 1000;
    int64_t ms = 0;
    // Falls to 100, 10, 1 and then 0 after the point, so digits beyond the third are checked but
    // add nothing: "2.5" gives 2000 + 500 = 2500 ms, while "0.0009" gives 0 and is refused.
    int64_t scale = 1000;  // of the next digit, in ms
    bool point = false;
    bool digits = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (!point) {
                // The sum is already in milliseconds, so "10" goes from 1000 to 10000.
                ms = ms * 10 + (c - '0') * 1000;
                // Checked at each digit, so that a long string of digits is refused before the
                // multiplication could overflow.
                if (ms > kMaxMs) return std::nullopt;
            } else {
                scale /= 10;
                ms += (c - '0') * scale;
            }
        } else {
            return std::nullopt;
        }
    }
    // The limit is tested again because a fraction can pass it: "2592000.5" is exactly at the
    // limit before its point. The digits flag refuses "" and ".", while "5." and ".5" are
    // accepted.
    if (!digits || ms <= 0 || ms > kMaxMs) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

}  // namespace

std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& args) {
    // A request for help wins over every error, wherever it stands before "--".
    for (const std::string& arg : args) {
        if (arg == "--") break;
        // A default CommandLine has the command Help. The value of an option is not exempt, so
        // "--format -h" asks for help too.
        if (arg == "-h" || arg == "--help") return CommandLine{};
    }

    CommandLine line;
    // The command comes first, then its arguments in the order typed.
    std::vector<std::string> words;
    std::string searchOption;  // the first option only a search takes
    bool optionsEnded = false;
    std::optional<std::string> format;
    std::optional<std::string> duration;
    std::map<std::string, std::string> registerOptions;
    std::string registerOption;  // the first register option given
    std::string negativeWord;    // the first argument that reads as a negative number
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnded) {
            // Words after "--" skip the negative number test as well, so a "-5" here is judged as
            // an argument of the command, not as an unknown option.
            words.push_back(arg);
            continue;
        }
        const char* generalName = OptionNamed(arg, kGeneralValueOptions);
        const char* searchName = OptionNamed(arg, kSearchValueOptions);
        const char* registerName = OptionNamed(arg, kRegisterOptions);
        if (const char* name = generalName ? generalName : searchName ? searchName : registerName) {
            // The position goes along because the value may be the next argument, which must not
            // be read again as a word.
            const std::optional<std::string> value = TakeOptionValue(args, i, name);
            if (!value) {
                return generalName ? std::string("ключ ") + name + " требует значения"
                                   : std::string("не указано значение ключа ") + name;
            }
            // Compared as string_view: two const char pointers would compare by address, not by
            // text.
            if (std::string_view(name) == kDurationOption) {
                duration = value;
            } else if (std::string_view(name) == kFormatOption) {
                format = value;
            } else if (searchName != nullptr) {
                // A bad search value is reported at once, even before it is known whether the
                // command is detect.
                if (std::optional<std::string> error = SetSearchOption(line.search, name, *value))
                    return *error;
                if (searchOption.empty()) searchOption = name;
            } else {
                // A repeated option replaces its earlier value; registerOption keeps the first
                // name for the error message.
                registerOptions[name] = *value;
                if (registerOption.empty()) registerOption = name;
            }
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-y" || arg == "--yes") {
            line.assumeYes = true;
        } else if (arg == "-v" || arg == "--verbose") {
            line.verbose = true;
        } else if (arg == "--first" || arg == "--apply") {
            (arg == "--first" ? line.search.stopAtFirstFind : line.apply) = true;
            if (searchOption.empty()) searchOption = arg;
        } else if (NegativeNumber(arg)) {
            // A value of write; any other command refuses it as an option.
            words.push_back(arg);
            if (negativeWord.empty()) negativeWord = arg;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return "неизвестный ключ: " + arg;
        } else {
            // A lone "-" is a word too, since the test above wants at least two characters.
            words.push_back(arg);
        }
    }
    if (words.empty()) return std::string("не указана команда");
    // Only now is the command known. A negative number in its place, as in "-5 1", is also refused
    // here as an unknown option.
    if (!negativeWord.empty() && words[0] != "write") return "неизвестный ключ: " + negativeWord;

    const CommandSpec* entry = nullptr;
    for (const CommandSpec& candidate : kCommands) {
        if (words[0] == candidate.name) entry = &candidate;
    }
    if (entry == nullptr) return "неизвестная команда: " + words[0];
    const bool detect = entry->command == CommandLine::Command::Detect;
    const bool registers = entry->command == CommandLine::Command::Read ||
                           entry->command == CommandLine::Command::Write;
    // Cannot wrap below zero, because an empty list of words has already returned.
    const size_t given = words.size() - 1;
    // A search's range may be left out altogether, but not half of it.
    if (given < entry->least || given > entry->most || (detect && given == 1)) {
        return std::string("неверное число аргументов, ожидается: ") + entry->synopsis;
    }
    if (!detect && !searchOption.empty()) {
        return "ключ " + searchOption + " относится только к команде detect";
    }
    if (!registers && !registerOption.empty()) return RegisterOptionElsewhere(registerOption);
    line.command = entry->command;
    // Filled in the order typed: "change 5 7" sets first to 5 and second to 7. Slots without an
    // argument keep 0, which no valid address equals.
    int* targets[] = {&line.first, &line.second};
    // The register commands' only slave address is their first argument.
    const size_t addresses = registers ? 1 : given;
    for (size_t i = 0; i < addresses; ++i) {
        const std::optional<int> address = AddressArg(words[i + 1]);
        if (!address) return "адрес должен быть числом от 1 до 255: " + words[i + 1];
        *targets[i] = *address;
    }
    if (registers) {
        if (std::optional<std::string> error = ParseRegisters(line, words, registerOptions))
            return *error;
    }
    const bool monitor = line.command == CommandLine::Command::Monitor;
    if (duration) {
        if (!monitor) return std::string("ключ --duration допустим только для monitor");
        // Converted only after the command is accepted, so a misplaced --duration is reported as
        // such even when its value is bad too.
        line.duration = DurationArg(*duration);
        if (!line.duration) {
            return "длительность должна быть числом секунд больше 0 (не более 30 суток): " +
                   *duration;
        }
    }
    if (format) {
        const bool identify = line.command == CommandLine::Command::Identify;
        if (line.command != CommandLine::Command::Scan && !monitor &&
            line.command != CommandLine::Command::Read && !identify) {
            return std::string("ключ --format допустим только для scan, monitor, read и identify");
        }
        // Tested before the names below, which would accept csv; only scan and read can take it.
        if ((monitor || identify) && *format == "csv") {
            return std::string("формат csv не подходит для ") + (monitor ? "monitor" : "identify") +
                   " (text или json)";
        }
        if (*format == "text") {
            line.format = CommandLine::Format::Text;
        } else if (*format == "csv") {
            line.format = CommandLine::Format::Csv;
        } else if (*format == "json") {
            line.format = CommandLine::Format::Json;
        } else {
            return "неизвестный формат: " + *format + " (text, csv или json)";
        }
    }
    // Equal ends are allowed and mean one address. The order matters only for a range: change may
    // go from 9 to 3.
    if ((line.command == CommandLine::Command::Scan || detect) && given == 2 &&
        line.first > line.second) {
        return "начальный адрес больше конечного: " + words[1] + " > " + words[2];
    }
    // Without a range the search's own limits stay untouched and rangeGiven stays false, which
    // tells the caller to choose them.
    if (detect && given == 2) {
        line.rangeGiven = true;
        line.search.first = line.first;
        line.search.last = line.second;
    }
    return line;
}
