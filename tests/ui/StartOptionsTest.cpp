// The start of the desktop program before its window, the same for both
// windows: the command line, the help, the rules of the user's folder and
// entering it. What differs per system is in StartOptionsTest_posix.cpp and
// StartOptionsTest_win.cpp.
#include "ui/StartOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "StartFolderFixture.h"

namespace {

// One row of the command line table: the arguments without the program name, and both results
// expected of them. The two results are independent: `--user-folder --folder` expects userFolder
// true and an error as well.
struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool userFolder;
    const char* error;  // "" when the line is good
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OptionsCase. A failing row is then printed by its name instead of as raw bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class StartOptionsTest : public testing::TestWithParam<OptionsCase> {};

}  // namespace

TEST_P(StartOptionsTest, TakesUserFolderAndNamesAnythingElse) {
    const OptionsCase& c = GetParam();
    const StartOptions options = ParseStartOptions(c.arguments);
    EXPECT_EQ(options.userFolder, c.userFolder);
    EXPECT_EQ(options.error, c.error);
}

// The lambda turns each row's name into the test's suffix, so names must be unique and hold only
// letters, digits or underscores. With two bad arguments the first is reported: `--bogus -x` names
// `--bogus`.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartOptionsTest,
    testing::Values(
        OptionsCase{"None", {}, false, ""}, OptionsCase{"UserFolder", {"--user-folder"}, true, ""},
        OptionsCase{
            "UnknownOption", {"--user-folder", "--folder"}, true, "неизвестный аргумент: --folder"},
        OptionsCase{"StrayWord", {"settings.ini"}, false, "неизвестный аргумент: settings.ini"},
        OptionsCase{"FirstOfTwoNamed", {"--bogus", "-x"}, false, "неизвестный аргумент: --bogus"},
        OptionsCase{"ShortForm", {"-u"}, false, "неизвестный аргумент: -u"}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

// Help is looked for apart from parsing, so it is found even after an argument the parser would
// reject. The match is on the whole word: `--helpful` does not count.
TEST(StartHelp, AnsweredWhereverItStands) {
    EXPECT_TRUE(HelpRequested({"--user-folder", "--help"}));
    EXPECT_TRUE(HelpRequested({"--bogus", "-h"}));
    EXPECT_FALSE(HelpRequested({"--user-folder"}));
    EXPECT_FALSE(HelpRequested({"--helpful"}));
    EXPECT_FALSE(HelpRequested({}));
}

TEST(StartHelp, NamesTheOptionsAndThisSystemsFolder) {
    const std::string text = StartUsageText();
    EXPECT_NE(text.find("--user-folder   работать в папке пользователя"), std::string::npos);
    EXPECT_NE(text.find("-h, --help"), std::string::npos);
    // The rule's text differs per system, so it is taken from the function instead of being
    // spelled out here.
    EXPECT_NE(text.find(UserFolderRule()), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

TEST(StartHelp, NamesToolkitOptionsOnlyWhenTheWindowTakesThem) {
    const std::string plain = StartUsageText();
    EXPECT_EQ(plain.find("-platform"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("Qt"), std::string::npos) << plain;
    // rfind with position 0 can match only at the start, which makes it a prefix test; a result of
    // 0 means the text begins with this line.
    EXPECT_EQ(plain.rfind("Использование: mbtester [--user-folder]\n", 0), 0u) << plain;

    // The first string lands in brackets on the usage line and again in the sentence below it, the
    // second only in that sentence as the example.
    const std::string withQt = StartUsageText({"ключи Qt", "-platform offscreen"});
    EXPECT_EQ(withQt.rfind("Использование: mbtester [--user-folder] [ключи Qt]\n", 0), 0u);
    EXPECT_NE(withQt.find("Принимаются и ключи Qt, например -platform offscreen."),
              std::string::npos)
        << withQt;
}

namespace {

// An empty string plays the part of an unset variable, and an empty folder means that none can be
// derived.
struct XdgCase {
    const char* name;
    const char* xdgDataHome;
    const char* home;
    const char* folder;
};

void PrintTo(const XdgCase& c, std::ostream* os) { *os << c.name; }

class XdgUserFolderTest : public testing::TestWithParam<XdgCase> {};

}  // namespace

TEST_P(XdgUserFolderTest, FollowsTheXdgDataHomeRule) {
    const XdgCase& c = GetParam();
    EXPECT_EQ(XdgUserFolder(c.xdgDataHome, c.home), c.folder);
}

// A relative XDG value is passed over in favour of home, so "data" with "/home/u" gives
// "/home/u/.local/share/mbtester". A relative home gives no folder at all. Roots and trailing
// slashes must not produce a double slash.
INSTANTIATE_TEST_SUITE_P(
    Environments, XdgUserFolderTest,
    testing::Values(XdgCase{"XdgSet", "/data/u", "/home/u", "/data/u/mbtester"},
                    XdgCase{"XdgUnset", "", "/home/u", "/home/u/.local/share/mbtester"},
                    XdgCase{"XdgRelative", "data", "/home/u", "/home/u/.local/share/mbtester"},
                    XdgCase{"XdgTrailingSlash", "/data/u/", "/home/u", "/data/u/mbtester"},
                    XdgCase{"HomeIsRoot", "", "/", "/.local/share/mbtester"},
                    XdgCase{"NoHome", "", "", ""}, XdgCase{"RelativeHome", "", "home/u", ""}),
    [](const testing::TestParamInfo<XdgCase>& info) { return info.param.name; });

namespace {

struct LocalAppDataCase {
    const char* name;
    const char* localAppData;
    const char* folder;
};

void PrintTo(const LocalAppDataCase& c, std::ostream* os) { *os << c.name; }

class LocalAppDataUserFolderTest : public testing::TestWithParam<LocalAppDataCase> {};

}  // namespace

TEST_P(LocalAppDataUserFolderTest, TakesOnlyAnAbsolutePath) {
    const LocalAppDataCase& c = GetParam();
    EXPECT_EQ(LocalAppDataUserFolder(c.localAppData), c.folder);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, LocalAppDataUserFolderTest,
    testing::Values(LocalAppDataCase{"Drive", R"(C:\Users\u\AppData\Local)",
                                     R"(C:\Users\u\AppData\Local\mbtester)"},
                    LocalAppDataCase{"TrailingBackslash", R"(D:\Data\)", R"(D:\Data\mbtester)"},
                    LocalAppDataCase{"DriveRoot", R"(E:\)", R"(E:\mbtester)"},
                    LocalAppDataCase{"ForwardSlashes", "C:/Users/u/Local",
                                     R"(C:/Users/u/Local\mbtester)"},
                    LocalAppDataCase{"Share", R"(\\server\home\u)", R"(\\server\home\u\mbtester)"},
                    LocalAppDataCase{"Unset", "", ""},
                    LocalAppDataCase{"RelativeToDrive", R"(C:Local)", ""},
                    LocalAppDataCase{"Relative", R"(AppData\Local)", ""},
                    LocalAppDataCase{"RootOfCurrentDrive", R"(\Users\u)", ""}),
    [](const testing::TestParamInfo<LocalAppDataCase>& info) { return info.param.name; });

TEST(StartFolderError, SaysWhichFolder) {
    EXPECT_EQ(FolderErrorText("/x: Permission denied"),
              "Не удалось открыть рабочую папку: /x: Permission denied");
}

class EnterFolderTest : public StartFolderFixture {};

TEST_F(EnterFolderTest, MakesMissingFoldersAndWorksThere) {
    // Neither `share` nor `mbtester` exists yet, so both levels have to be created.
    const std::string folder = Path("share/mbtester");
    std::string error;
    ASSERT_TRUE(EnterFolder(folder, &error)) << error;
    // Compares the directories themselves, not their spelling: the current path may come back with
    // symbolic links resolved when the temporary folder is reached through one.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), folder)) << Current();

    // The second start finds it.
    std::filesystem::current_path(previous_);
    ASSERT_TRUE(EnterFolder(folder, &error)) << error;
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), folder)) << Current();
}

TEST_F(EnterFolderTest, FailsWithTheFolderAndTheReasonAndStaysWhereItWas) {
    // A regular file in the parent's place makes creation fail whatever rights the user has, which
    // a permission bit would not do for root. The temporary stream closes at the end of this
    // statement, so the file is there before the call.
    std::ofstream(Path("share")) << "a file where a folder should be";
    const std::string folder = Path("share/mbtester");
    std::string error;
    EXPECT_FALSE(EnterFolder(folder, &error));
    EXPECT_EQ(error.rfind(folder + ": ", 0), 0u) << error;
    // The 2 is the length of ": ", so something must follow the folder's name.
    EXPECT_GT(error.size(), folder.size() + 2) << "no reason: " << error;
    EXPECT_EQ(std::filesystem::current_path(), previous_);
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(EnterFolderTest, FailsWithoutAFolderAndStaysWhereItWas) {
    std::string error;
    // With no folder to name, only the presence of a message is checked, not its beginning.
    EXPECT_FALSE(EnterFolder("", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::filesystem::current_path(), previous_);
}
