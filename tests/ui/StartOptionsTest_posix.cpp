// The user's folder on Linux: the XDG variables, folders private to the user
// (0700), the system's words for a failure.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "StartFolderFixture.h"
#include "ui/StartOptions.h"

namespace {

// Checks which path UserFolder builds from the environment, and how EnterFolder creates folders,
// enters them and words a failure. ScopedVariable objects hold the environment for the UserFolder
// test and put the earlier values back as their scopes close, so the order of their declarations
// decides what is set at each check. The EnterFolder tests work on paths from the fixture and read
// permission bits back through Mode. A successful EnterFolder changes the current folder of the
// whole process, not just of the test's own objects.
mode_t Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Sets (or with nullptr unsets) a variable until the end of the scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        // Copied at once, because a later setenv or unsetenv may invalidate the pointer getenv
        // returned.
        if (had_) old_ = old;
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    // Kept as a pointer, not copied: the name must outlive this object, as the string literals
    // used here do.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

class EnterFolderPosixTest : public StartFolderFixture {};

}  // namespace

TEST(UserFolderPosix, ReadsXdgDataHomeThenHome) {
    ScopedVariable home("HOME", "/home/u");
    {
        ScopedVariable xdg("XDG_DATA_HOME", "/data/u");
        EXPECT_EQ(UserFolder(), "/data/u/mbtester");
    }
    ScopedVariable xdg("XDG_DATA_HOME", nullptr);
    EXPECT_EQ(UserFolder(), "/home/u/.local/share/mbtester");
    // Destructors run in reverse order: this one puts back "/home/u", then xdg restores its
    // variable, then home restores the value from before the test.
    ScopedVariable noHome("HOME", nullptr);
    EXPECT_EQ(UserFolder(), "");
}

TEST(UserFolderPosix, HelpGivesTheXdgRule) {
    EXPECT_NE(StartUsageText().find("$XDG_DATA_HOME/mbtester (без XDG_DATA_HOME: "
                                    "~/.local/share/mbtester;"),
              std::string::npos);
}

TEST_F(EnterFolderPosixTest, MakesMissingFoldersPrivateAndLeavesAnExistingOneAlone) {
    const std::string folder = Path("share/mbtester");
    std::string error;
    ASSERT_TRUE(EnterFolder(folder, &error)) << error;
    // The parent was missing too, so it has to come out as private as the folder asked for.
    EXPECT_EQ(Mode(Path("share")), 0700u);
    EXPECT_EQ(Mode(folder), 0700u);

    // 0750 differs from the 0700 of a new folder, so a second call that reset the mode would show.
    ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
    ASSERT_TRUE(EnterFolder(folder, &error)) << error;
    EXPECT_EQ(Mode(folder), 0750u);
}

TEST_F(EnterFolderPosixTest, ARelativeFolderIsTakenFromTheCurrentOne) {
    std::filesystem::current_path(root_);
    std::string error;
    ASSERT_TRUE(EnterFolder("a/b", &error)) << error;
    EXPECT_EQ(Current(), Path("a/b"));
    EXPECT_EQ(Mode(Path("a")), 0700u);
}

TEST_F(EnterFolderPosixTest, SaysTheSystemsReasonAndWhichVariableIsMissing) {
    std::ofstream(Path("share")) << "a file where a folder should be";
    std::string error;
    EXPECT_FALSE(EnterFolder(Path("share/mbtester"), &error));
    // The message names the whole folder asked for, although the obstacle is its parent "share", a
    // plain file.
    EXPECT_EQ(error, Path("share/mbtester") + ": " + std::strerror(ENOTDIR));

    EXPECT_FALSE(EnterFolder("", &error));
    EXPECT_EQ(error, "не задана домашняя папка (HOME)");
}
