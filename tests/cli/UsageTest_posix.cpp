// The help on POSIX systems: the signals that stop a command.
#include <gtest/gtest.h>

#include <string>

#include "cli/Usage.h"

TEST(UsagePosix, HelpNamesTheSignalsThatStop) {
    EXPECT_NE(UsageText().find("SIGTERM"), std::string::npos);
}
