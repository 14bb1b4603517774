#include "cli/OptionValue.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kNames[] = {"--baud", "--timeout"};

TEST(OptionValue, NamesAnOptionWithOrWithoutItsValue) {
    const struct {
        const char* arg;
        const char* name;  // nullptr: none of kNames
    } cases[] = {
        {"--baud", "--baud"},       {"--baud=9600", "--baud"}, {"--timeout=", "--timeout"},
        {"--bauds", nullptr},       {"--baud9600", nullptr},   {"-baud", nullptr},
        {"--parity=even", nullptr}, {"baud", nullptr},         {"", nullptr},
    };
    for (const auto& c : cases) {
        const char* named = OptionNamed(c.arg, kNames);
        EXPECT_EQ(named == nullptr ? std::string("(none)") : std::string(named),
                  c.name == nullptr ? std::string("(none)") : std::string(c.name))
            << c.arg;
    }
}

// Both forms give the same value; the value is taken as it stands, an
// option or "--" included; an option at the end has none.
TEST(OptionValue, TakesTheValueAfterTheSignOrTheNextArgument) {
    const struct {
        std::vector<std::string> args;
        size_t at;
        std::optional<std::string> value;
        size_t next;  // where `i` stands afterwards
    } cases[] = {
        {{"--baud", "9600", "scan"}, 0, "9600", 1},
        {{"detect", "--baud=9600", "scan"}, 1, "9600", 1},
        {{"--baud=a=b"}, 0, "a=b", 0},
        {{"--baud="}, 0, "", 0},
        {{"--baud", ""}, 0, "", 1},
        {{"--baud", "--"}, 0, "--", 1},
        {{"--baud", "--timeout", "5"}, 0, "--timeout", 1},
        {{"detect", "--baud"}, 1, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        size_t i = c.at;
        EXPECT_EQ(TakeOptionValue(c.args, i, "--baud"), c.value) << c.args[c.at];
        EXPECT_EQ(i, c.next) << c.args[c.at];
    }
}

}  // namespace
