#include "cli/StopSignal.h"
#include "cli/Usage.h"

#include <gtest/gtest.h>

#include <string>

// The help names the ways to stop that this system has: signals on POSIX,
// the console's keys and its close box on Windows.
TEST(Usage, HelpNamesThisSystemsWaysToStop) {
    const std::string usage = UsageText();
    EXPECT_NE(usage.find(std::string("\n") + StopSignal::StopKeysText() +
                         " действует как кнопка\n\"Остановить\""),
              std::string::npos)
        << usage;
    // Which ways: UsageTest_posix.cpp, UsageTest_win.cpp.
}
