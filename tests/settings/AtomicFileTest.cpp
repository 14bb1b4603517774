#include "settings/AtomicFile.h"

#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "SettingsTestSupport.h"
#include "settings/IniFile.h"

namespace {

using AtomicFileTest = ScratchFolder;

const std::string kOld = "[serial]\nport=3\n; keep me\n";
const std::string kNew = "[serial]\nport=4\n; keep me\n";

TEST_F(AtomicFileTest, CrashBeforeRenameLeavesOldFileWhole) {
    WriteText(ini_, kOld);
    // The child dies right before the rename, as a crash or power cut would
    // stop it; at that moment the temporary file must already hold all of the
    // new text while settings.ini still holds all of the old.
    const int code = RunInChild(
        [&] {
            SetAtomicWriteHookForTest([&](const std::string& tempPath) {
                const bool ready = ReadText(tempPath) == kNew && ReadText(ini_) == kOld &&
                                   tempPath.rfind(dir_ + "/", 0) == 0;
                _exit(ready ? 7 : 8);
            });
            WriteFileAtomically(ini_, kNew);
            return 0;
        },
        false);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(ReadText(ini_), kOld);
}

TEST_F(AtomicFileTest, ReadOnlyFileIsNotReplacedEvenByRoot) {
    WriteText(ini_, kOld);
    chmod(ini_.c_str(), 0444);
    EXPECT_FALSE(WriteFileAtomically(ini_, kNew));
    EXPECT_FALSE(WriteProfileString("serial", "port", "4", ini_));
    EXPECT_EQ(ReadText(ini_), kOld);
    struct stat st {};
    ASSERT_EQ(stat(ini_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(AtomicFileTest, ReadOnlyFolderFailsAndLeavesNothingBehind) {
    WriteText(ini_, kOld);
    chmod(ini_.c_str(), 0666);  // only the folder stands in the way
    chmod(dir_.c_str(), 0555);
    const int code = RunInChild(
        [&] {
            const bool saved = WriteProfileString("serial", "port", "4", ini_);
            return saved ? 1 : (errno == EACCES ? 0 : 2);
        },
        true);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadText(ini_), kOld);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(AtomicFileTest, FailedWriteOfTemporaryFileLeavesOldFileAndNoTemporary) {
    WriteText(ini_, kOld);
    // A file-size limit makes write() fail part-way, as a full disk does.
    const int code = RunInChild(
        [&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{1024, 1024};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
            const bool saved = WriteFileAtomically(ini_, std::string(64 * 1024, 'x'));
            return saved ? 1 : (errno == EFBIG ? 0 : 2);
        },
        false);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadText(ini_), kOld);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(AtomicFileTest, ReplacementKeepsPermissionBitsAndNewFileFollowsUmask) {
    WriteText(ini_, kOld);
    chmod(ini_.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(ini_, kNew));
    struct stat st {};
    ASSERT_EQ(stat(ini_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadText(ini_), kNew);

    const mode_t oldMask = umask(022);
    const std::string fresh = Path("fresh.ini");
    const bool created = WriteFileAtomically(fresh, kNew);
    umask(oldMask);
    ASSERT_TRUE(created);
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(AtomicFileTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
    const std::string real = Path("real.ini");
    WriteText(real, kOld);
    ASSERT_EQ(symlink("real.ini", ini_.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomically(ini_, kNew));
    EXPECT_TRUE(std::filesystem::is_symlink(ini_));
    EXPECT_EQ(ReadText(real), kNew);
}

}  // namespace
