// The search's own options, through the command line that gives them.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

using Command = CommandLine::Command;

// detect: its range or none, and the options only it takes, in either form.
TEST(SearchArguments, DetectTakesARangeOrNoneAndItsOwnOptions) {
    // Each case pairs an argument list with the values the parsed search must hold, so defaults
    // are checked along with what was typed.
    struct Case {
        std::vector<std::string> args;
        bool rangeGiven;
        int first, last;
        // Parities are codes, 0 for none, 1 for odd and 2 for even; stop bits are codes as well, 0
        // for one and 2 for two. So "--parity=E,none" gives {2, 0}, and so does "--stopbits=2,1".
        std::vector<int32_t> rates, parities, stopbits;
        int32_t timeoutMs;
        bool firstFind, apply;
    };
    const std::vector<int32_t> allRates(kSearchRates.begin(), kSearchRates.end());
    const Case cases[] = {
        {{"detect"}, false, 1, 247, allRates, {0, 2, 1}, {0, 2}, 100, false, false},
        {{"detect", "5", "20", "--baud", "19200,9600", "--parity=E,none", "--stopbits", "2",
          "--timeout", "50", "--first", "--apply"},
         true,
         5,
         20,
         {19200, 9600},
         {2, 0},
         {2},
         50,
         true,
         true},
        {{"--first", "detect", "--parity", "odd,O,o", "--stopbits=2,1"},
         false,
         1,
         247,
         allRates,
         {1},
         {2, 0},
         100,
         true,
         false},
        {{"detect", "--baud=115200", "7", "7", "--timeout=10000"},
         true,
         7,
         7,
         {115200},
         {0, 2, 1},
         {0, 2},
         10000,
         false,
         false},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        // The error text is fetched only when the assertion fails; on success the variant holds a
        // CommandLine, and std::get<std::string> would throw.
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
        const CommandLine& line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.command, Command::Detect);
        // Without a range the bounds read 1 to 247, which a user could also type, so the bounds
        // alone cannot tell the two apart.
        EXPECT_EQ(line.rangeGiven, c.rangeGiven);
        EXPECT_EQ(line.search.first, c.first);
        EXPECT_EQ(line.search.last, c.last);
        // Vectors compare in order, so "19200,9600" must stay as typed instead of being sorted,
        // and "odd,O,o" must collapse to a single 1.
        EXPECT_EQ(line.search.rates, c.rates);
        EXPECT_EQ(line.search.parities, c.parities);
        EXPECT_EQ(line.search.stopbits, c.stopbits);
        EXPECT_EQ(line.search.timeoutMs, c.timeoutMs);
        EXPECT_EQ(line.search.stopAtFirstFind, c.firstFind);
        EXPECT_EQ(line.apply, c.apply);
    }
}

TEST(SearchArguments, DetectRefusesWhatItCannotSearch) {
    // The rejected item follows this prefix. "9600," leaves an empty item after its comma, so the
    // text expected there is the prefix alone.
    const std::string rates =
        "скорость не из списка 1200, 2400, 4800, 9600, 19200, 38400, "
        "57600, 115200: ";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // After "--" the word "--apply" is a lone positional, hence the argument count error. "--baud"
    // is refused for reset even when it stands before the command, so ownership can be judged only
    // once the command is known.
    const Case cases[] = {
        {{"detect", "5"}, "неверное число аргументов, ожидается: detect [FROM TO]"},
        {{"detect", "1", "2", "3"}, "неверное число аргументов, ожидается: detect [FROM TO]"},
        {{"detect", "9", "3"}, "начальный адрес больше конечного: 9 > 3"},
        {{"detect", "0", "3"}, "адрес должен быть числом от 1 до 255: 0"},
        {{"detect", "--baud", "7200"}, rates + "7200"},
        {{"detect", "--baud=9600,"}, rates},
        {{"detect", "--baud", "09600"}, rates + "09600"},
        {{"detect", "--parity", "mark"}, "чётность должна быть none, even или odd (N, E, O): mark"},
        {{"detect", "--stopbits", "1.5"}, "стоп-битов может быть 1 или 2: 1.5"},
        {{"detect", "--timeout", "0"}, "таймаут должен быть числом от 1 до 10000 мс: 0"},
        {{"detect", "--timeout=10001"}, "таймаут должен быть числом от 1 до 10000 мс: 10001"},
        {{"detect", "--timeout"}, "не указано значение ключа --timeout"},
        {{"scan", "1", "2", "--first"}, "ключ --first относится только к команде detect"},
        {{"--baud=9600", "reset", "1"}, "ключ --baud относится только к команде detect"},
        {{"detect", "--", "--apply"}, "неверное число аргументов, ожидается: detect [FROM TO]"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
}

}  // namespace
