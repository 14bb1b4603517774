/*
 * Checks ParseCommandLine against tables of argument lists and expected results. The parser
 * returns a variant: a filled CommandLine when the arguments are accepted, or a Russian message
 * when they are refused. The tests first assert which alternative is held and only then call
 * std::get, which would throw on the wrong one. Messages are compared in full, so rewording one in
 * the parser means changing it here too. The lists hold no program name; the first element is
 * already the user's first argument.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using Command = CommandLine::Command;

// One accepted command line and the fields it must produce. Operands a command does not take are
// expected to be 0: "correct 12" gives first 12 and second 0, and "settings" gives 0 for both.
struct Accepted {
    std::vector<std::string> args;
    Command command;
    int first, second;
    bool yes, verbose;
};

TEST(CommandLine, AcceptsEveryCommandWithOptionsAnywhere) {
    // Flags stand before, between and after the operands to show that position does not matter.
    // The last rows fix the precedence of help: it wins over an unknown option and over the
    // address 0, each of which is an error without it.
    const Accepted cases[] = {
        {{"scan", "1", "255"}, Command::Scan, 1, 255, false, false},
        {{"scan", "7", "7"}, Command::Scan, 7, 7, false, false},
        {{"-y", "change", "5", "7"}, Command::Change, 5, 7, true, false},
        {{"change", "255", "255", "--yes", "-v"}, Command::Change, 255, 255, true, true},
        {{"correct", "--verbose", "12"}, Command::Correct, 12, 0, false, true},
        {{"reset", "1"}, Command::Reset, 1, 0, false, false},
        {{"settings"}, Command::Settings, 0, 0, false, false},
        {{"identify", "-v", "247"}, Command::Identify, 247, 0, false, true},
        {{"scan", "1", "2", "--help"}, Command::Help, 0, 0, false, false},
        {{"-h"}, Command::Help, 0, 0, false, false},
        {{"--bogus", "-h"}, Command::Help, 0, 0, false, false},
        {{"reset", "0", "--help"}, Command::Help, 0, 0, false, false},
    };
    for (const Accepted& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        // A failed ASSERT leaves the whole test, so later rows are not run. The label reads
        // args[0], so a row in this table must have at least one argument.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << c.args[0];
        const CommandLine& line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.command, c.command) << c.args[0];
        // For help only the command is compared; the zeros and flags in those rows are fillers,
        // not a promise about what the parser leaves there.
        if (c.command == Command::Help) continue;
        EXPECT_EQ(line.first, c.first) << c.args[0];
        EXPECT_EQ(line.second, c.second) << c.args[0];
        EXPECT_EQ(line.assumeYes, c.yes) << c.args[0];
        EXPECT_EQ(line.verbose, c.verbose) << c.args[0];
    }
}

// Here args may be empty, which is why failures are labelled with the expected message and not
// with args[0].
struct Rejected {
    std::vector<std::string> args;
    const char* error;
};

// Every address that is not 1..255 in plain decimal must be refused before
// anything is sent: 0 is the broadcast address, the rest name no device.
TEST(CommandLine, RefusesWhatCouldReachTheWrongDevice) {
    // Each row also pins which check reports the problem. "-5" is refused as an unknown option
    // because of its dash, while "+5" gets as far as the address check. After "--" even "-h" is an
    // operand, so it fails as an address and does not ask for help. "scan 10 9" is refused as
    // reversed, though equal bounds such as "7 7" are accepted.
    const Rejected cases[] = {
        {{}, "не указана команда"},
        {{"-y"}, "не указана команда"},
        {{"probe", "1"}, "неизвестная команда: probe"},
        {{"--force", "reset", "1"}, "неизвестный ключ: --force"},
        {{"reset", "0"}, "адрес должен быть числом от 1 до 255: 0"},
        {{"reset", "256"}, "адрес должен быть числом от 1 до 255: 256"},
        {{"reset", "-5"}, "неизвестный ключ: -5"},
        {{"reset", "+5"}, "адрес должен быть числом от 1 до 255: +5"},
        {{"reset", "5x"}, "адрес должен быть числом от 1 до 255: 5x"},
        {{"reset", "0005"}, "адрес должен быть числом от 1 до 255: 0005"},
        {{"reset", ""}, "адрес должен быть числом от 1 до 255: "},
        {{"change", "5", "0"}, "адрес должен быть числом от 1 до 255: 0"},
        {{"change", "5"}, "неверное число аргументов, ожидается: change CURRENT NEW"},
        {{"reset", "1", "2"}, "неверное число аргументов, ожидается: reset ADDRESS"},
        {{"settings", "1"}, "неверное число аргументов, ожидается: settings"},
        {{"scan", "10", "9"}, "начальный адрес больше конечного: 10 > 9"},
        {{"scan", "1", "2", "--format", "xml"}, "неизвестный формат: xml (text, csv или json)"},
        {{"scan", "1", "2", "--format"}, "ключ --format требует значения"},
        {{"reset", "1", "--format=csv"},
         "ключ --format допустим только для scan, monitor, read и identify"},
        {{"monitor", "--format", "csv"}, "формат csv не подходит для monitor (text или json)"},
        {{"identify", "1", "--format", "csv"},
         "формат csv не подходит для identify (text или json)"},
        {{"identify", "0"}, "адрес должен быть числом от 1 до 255: 0"},
        {{"identify"}, "неверное число аргументов, ожидается: identify ADDRESS"},
        {{"identify", "1", "2"}, "неверное число аргументов, ожидается: identify ADDRESS"},
        {{"identify", "1", "--table", "input"}, "ключ --table допустим только для read и write"},
        {{"monitor", "3"}, "неверное число аргументов, ожидается: monitor"},
        {{"scan", "1", "2", "--duration", "5"}, "ключ --duration допустим только для monitor"},
        {{"monitor", "--duration"}, "ключ --duration требует значения"},
        {{"reset", "--", "-h"}, "адрес должен быть числом от 1 до 255: -h"},
    };
    for (const Rejected& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
}

// Both spellings, "--format csv" and "--format=json", must work, and text is the default when the
// option is missing.
TEST(CommandLine, ScanTakesAnOutputFormatEitherWay) {
    const struct {
        std::vector<std::string> args;
        CommandLine::Format format;
    } cases[] = {
        {{"scan", "1", "2"}, CommandLine::Format::Text},
        {{"scan", "1", "2", "--format", "csv"}, CommandLine::Format::Csv},
        {{"--format=json", "scan", "1", "2"}, CommandLine::Format::Json},
        {{"scan", "--format", "text", "1", "2"}, CommandLine::Format::Text},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << c.args.size();
        EXPECT_EQ(std::get<CommandLine>(parsed).format, c.format) << c.args.size();
        // Every row scans from 1, so this shows that the option's value is not taken for an
        // operand: in "scan --format text 1 2" the first address is still 1.
        EXPECT_EQ(std::get<CommandLine>(parsed).first, 1);
    }
}

TEST(CommandLine, MonitorTakesADurationInSecondsAndTextOrJson) {
    using std::chrono::milliseconds;
    const struct {
        std::vector<std::string> args;
        // Empty means no --duration was given, which differs from any length of time. Fractions
        // below a millisecond are cut, not rounded: 0.0015 s is 1.5 ms and becomes 1. The limit
        // itself is accepted: 30 days * 86400 s = 2592000 s, or 2592000000 ms, which does not fit
        // a signed 32-bit integer.
        std::optional<milliseconds> duration;
        CommandLine::Format format;
    } accepted[] = {
        {{"monitor"}, std::nullopt, CommandLine::Format::Text},
        {{"monitor", "--duration", "60"}, milliseconds(60000), CommandLine::Format::Text},
        {{"--duration=2.5", "monitor", "--format", "json"},
         milliseconds(2500),
         CommandLine::Format::Json},
        {{"monitor", "--duration", ".25"}, milliseconds(250), CommandLine::Format::Text},
        {{"monitor", "--duration", "0.0015"}, milliseconds(1), CommandLine::Format::Text},
        {{"monitor", "--duration", "2592000"}, milliseconds(2592000000), CommandLine::Format::Text},
    };
    for (const auto& c : accepted) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << c.args.back();
        const CommandLine& line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.command, Command::Monitor);
        EXPECT_EQ(line.duration, c.duration) << c.args.back();
        EXPECT_EQ(line.format, c.format) << c.args.back();
    }
    // Nothing that is not a positive number of seconds up to 30 days.
    for (const char* bad : {"0", "0.0004", "", "-1", "1e3", "1.2.3", "5s", ".", "2592000.001",
                            "99999999999999999999"}) {
        // "0.0004" is positive but comes to 0 whole milliseconds, so it is refused like "0".
        // "2592000.001" is one millisecond over the limit, and the row of twenty nines exceeds 64
        // bits, so it must be refused and not wrap round. "-1" is taken as the option's value,
        // hence this message and not the one for an unknown option.
        const auto parsed = ParseCommandLine({"monitor", "--duration", bad});
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << bad;
        EXPECT_EQ(std::get<std::string>(parsed),
                  std::string("длительность должна быть числом секунд больше 0 (не более 30 "
                              "суток): ") +
                      bad);
    }
}

// Without "--" the same "-5" is reported as an unknown option; the address message here proves it
// was read as an operand. The separator does not relax the address check.
TEST(CommandLine, DoubleDashEndsOptions) {
    const auto parsed = ParseCommandLine({"reset", "--", "-5"});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), "адрес должен быть числом от 1 до 255: -5");
}

}  // namespace
