// The help on POSIX systems: the signals that stop a command.
#include <gtest/gtest.h>

#include <string>

#include "cli/CommandLine.h"

TEST(CommandLinePosix, HelpNamesTheSignalsThatStop) {
    EXPECT_NE(UsageText().find("SIGTERM"), std::string::npos);
}
