// The start-up of mbtester before its window: the command line and the
// working folder of a start from the desktop menu (--user-folder).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "app/Program.h"

namespace {

// Checks the steps that come before a window: reading the command line, working out the user's
// folder from two environment values, and entering that folder. The first two are tables of cases
// run through parameterized fixtures. The folder tests touch the real file system and the working
// folder of the whole process, so their fixture gives each test a temporary root and puts the old
// working folder back.
struct OptionsCase {
    const char* name;
    QStringList arguments;
    bool userFolder;
    const char* error;  // "" when the line is good
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class StartOptionsTest : public testing::TestWithParam<OptionsCase> {};

}  // namespace

TEST_P(StartOptionsTest, TakesUserFolderAndNamesAnythingElse) {
    const OptionsCase& c = GetParam();
    const StartOptions options = ParseStartOptions(c.arguments);
    // An error does not undo what was read before it: "--user-folder --folder" gives true here and
    // an error naming "--folder".
    EXPECT_EQ(options.userFolder, c.userFolder);
    EXPECT_EQ(options.error.toStdString(), c.error);
}

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Lines, StartOptionsTest,
    testing::Values(
        OptionsCase{"None", {}, false, ""}, OptionsCase{"UserFolder", {"--user-folder"}, true, ""},
        OptionsCase{
            "UnknownOption", {"--user-folder", "--folder"}, true, "неизвестный аргумент: --folder"},
        OptionsCase{"StrayWord", {"settings.ini"}, false, "неизвестный аргумент: settings.ini"},
        OptionsCase{"ShortForm", {"-u"}, false, "неизвестный аргумент: -u"}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

TEST(StartHelp, AnsweredWhereverItStandsAndNamesTheOption) {
    EXPECT_TRUE(HelpRequested({"--user-folder", "--help"}));
    EXPECT_TRUE(HelpRequested({"-h"}));
    EXPECT_FALSE(HelpRequested({"--user-folder"}));
    // A longer word that merely begins with "--help" does not count.
    EXPECT_FALSE(HelpRequested({"--helpful"}));
    EXPECT_NE(std::string(StartUsageText()).find("--user-folder"), std::string::npos);
}

namespace {

struct FolderCase {
    const char* name;
    const char* xdgDataHome;
    const char* home;
    const char* folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class UserFolderTest : public testing::TestWithParam<FolderCase> {};

}  // namespace

TEST_P(UserFolderTest, FollowsTheXdgDataHomeRule) {
    const FolderCase& c = GetParam();
    EXPECT_EQ(UserFolder(c.xdgDataHome, c.home).toStdString(), c.folder);
}

// A relative XDG value such as "data" is passed over for the home folder; with no absolute home
// either, the result is empty.
INSTANTIATE_TEST_SUITE_P(
    Environments, UserFolderTest,
    testing::Values(FolderCase{"XdgSet", "/data/u", "/home/u", "/data/u/mbtester"},
                    FolderCase{"XdgUnset", "", "/home/u", "/home/u/.local/share/mbtester"},
                    FolderCase{"XdgRelative", "data", "/home/u", "/home/u/.local/share/mbtester"},
                    FolderCase{"XdgTrailingSlash", "/data/u/", "/home/u", "/data/u/mbtester"},
                    FolderCase{"NoHome", "", "", ""}, FolderCase{"RelativeHome", "", "home/u", ""}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

class EnterFolderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        previous_ = QDir::currentPath();
    }
    // Runs before root_ is destroyed, so the process has left the temporary folder when it is
    // removed.
    void TearDown() override { QDir::setCurrent(previous_); }

    static mode_t Mode(const QString& path) {
        // Zeroed, so a failed stat yields mode 0 besides the reported failure.
        struct stat info {};
        EXPECT_EQ(stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // Drops the file type bits, leaving a value comparable with 0700.
        return info.st_mode & 07777;
    }

    QTemporaryDir root_;
    QString previous_;
};

TEST_F(EnterFolderTest, MakesMissingFoldersPrivateAndWorksThere) {
    const QString folder = root_.filePath("share/mbtester");
    QString error;
    ASSERT_TRUE(EnterFolder(folder, &error)) << error.toStdString();
    EXPECT_EQ(QDir::currentPath(), folder);
    EXPECT_EQ(Mode(root_.filePath("share")), 0700u);
    EXPECT_EQ(Mode(folder), 0700u);

    // The second start finds it and leaves its rights alone.
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadGroup |
                                                  QFile::ExeGroup));
    // Leaves the folder first, or the next check of the path would pass even if EnterFolder did
    // nothing.
    QDir::setCurrent(previous_);
    ASSERT_TRUE(EnterFolder(folder, &error)) << error.toStdString();
    EXPECT_EQ(QDir::currentPath(), folder);
    EXPECT_EQ(Mode(folder), 0750u);
}

TEST_F(EnterFolderTest, FailsWithTheReasonAndStaysWhereItWas) {
    // A plain file where a parent folder is needed makes the call fail with ENOTDIR.
    QFile file(root_.filePath("share"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QString error;
    EXPECT_FALSE(EnterFolder(root_.filePath("share/mbtester"), &error));
    EXPECT_EQ(error.toStdString(),
              root_.filePath("share/mbtester").toStdString() + ": " + std::strerror(ENOTDIR));
    EXPECT_EQ(QDir::currentPath(), previous_);

    // The empty path is what UserFolder gives without a usable home; error still holds the earlier
    // text, so this also shows it is replaced.
    EXPECT_FALSE(EnterFolder("", &error));
    EXPECT_EQ(error, "не задана домашняя папка (HOME)");
    EXPECT_EQ(QDir::currentPath(), previous_);
}
