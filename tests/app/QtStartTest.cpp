// The start of the Qt window where Qt finds no display: which arguments Qt
// would have taken as its own, and whether what is left is a usage error or
// the missing display. The program itself runs without a display in
// StartWithoutDisplay.sh.
#include "app/QtStart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

TEST(QtStart, TakesOutWhatQtWouldTakeAndLeavesTheRest) {
    const struct {
        const char* name;
        Arguments arguments;
        Arguments left;
    } cases[] = {
        {"None", {}, {}},
        {"Ours", {"--user-folder"}, {"--user-folder"}},
        {"PlatformWithItsValue", {"-platform", "offscreen", "--bogus"}, {"--bogus"}},
        {"TwoDashes", {"--platform", "xcb", "--style", "fusion"}, {}},
        {"JoinedValues", {"-style=fusion", "-qmljsdebugger=port:1234", "x"}, {"x"}},
        {"Flags", {"-reverse", "--widgetcount", "-nograb", "--user-folder"}, {"--user-folder"}},
        {"X11", {"-display", ":1", "-geometry", "640x480", "-name", "m", "-title", "t"}, {}},
        {"ValueOptionLast", {"--user-folder", "-platform"}, {"--user-folder"}},
        // A value that looks like ours is still the option's.
        {"ValueLikeOurs", {"-session", "--user-folder"}, {}},
        // Not Qt's: a near name, a flag with a value joined, one dash more.
        {"NearNames",
         {"-platforms", "-reverse=1", "---platform", "x"},
         {"-platforms", "-reverse=1", "---platform", "x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutQtOptions(c.arguments), c.left) << c.name;
    }
}

TEST(QtStart, WithoutDisplayAUsageErrorStaysOneAndAnythingElseSaysSo) {
    const std::string noDisplay = std::string("mbtester: ") + kNoDisplayText + "\n";
    const struct {
        const char* name;
        Arguments arguments;
        int status;
        std::string message;
    } cases[] = {
        {"Nothing", {}, 1, noDisplay},
        {"UserFolder", {"--user-folder"}, 1, noDisplay},
        {"QtOptionsOnly", {"-platform", "xcb", "-reverse"}, 1, noDisplay},
        {"Unknown",
         {"--bogus"},
         2,
         "mbtester: неизвестный аргумент: --bogus\nСправка: mbtester --help\n"},
        {"UnknownBesideQtOptions",
         {"-style", "fusion", "--user-folder", "-x"},
         2,
         "mbtester: неизвестный аргумент: -x\nСправка: mbtester --help\n"},
    };
    for (const auto& c : cases) {
        const StartFailure failure = NoDisplayFailure(c.arguments);
        EXPECT_EQ(failure.status, c.status) << c.name;
        EXPECT_EQ(failure.message, c.message) << c.name;
    }
}

}  // namespace
