// The help on Windows: the console's keys stop a command; no signal names.
#include <gtest/gtest.h>

#include <string>

#include "cli/Usage.h"

TEST(UsageWin, HelpNamesTheConsoleKeysAndNoSignal) {
    const std::string usage = UsageText();
    EXPECT_EQ(usage.find("SIGTERM"), std::string::npos);
    EXPECT_NE(usage.find("Ctrl-Break"), std::string::npos);
}
