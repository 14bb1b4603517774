/*
 * Saves a settings file through WriteFileAtomically, directly or by way of WriteProfileString, and
 * checks what is on disk after the save succeeds, is refused, fails or is cut off. The tests
 * prepare ini_ or its folder, attempt the save, then look at the text, the mode bits, the file
 * type or the folder listing, where a stray temporary shows up as an extra entry. A crash, a
 * resource limit or missing rights are played out in a child process, which reports by exit code
 * while the parent inspects the same folder.
 */
#include "settings/AtomicFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "SettingsTestSupport.h"
#include "settings/IniFile.h"

namespace {

using AtomicFileTest = ScratchFolder;

// kNew is also what setting serial/port to 4 makes of kOld, so a save that wrongly goes through by
// either function changes the text.
const std::string kOld = "[serial]\nport=3\n; keep me\n";
const std::string kNew = "[serial]\nport=4\n; keep me\n";

TEST_F(AtomicFileTest, CrashBeforeRenameLeavesOldFileWhole) {
    WriteText(ini_, kOld);
    // The child dies right before the rename, as a crash or power cut would
    // stop it; at that moment the temporary file must already hold all of the
    // new text while settings.ini still holds all of the old.
    const int code = RunInChild(
        [&] {
            // The hook is set inside the child, so the test process itself never carries it into
            // later saves.
            SetAtomicWriteHookForTest([&](const std::string& tempPath) {
                // rfind with position 0 is a starts-with test. The temporary must lie in the
                // folder of settings.ini, because a rename cannot cross file systems.
                const bool ready = ReadText(tempPath) == kNew && ReadText(ini_) == kOld &&
                                   tempPath.rfind(dir_ + "/", 0) == 0;
                // _exit runs no destructors or exit handlers, so nothing gets a chance to tidy up,
                // just as in a crash. 7 means all three conditions held, 8 that one did not, and
                // the 0 returned below that the hook never stopped the save.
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
    // Root passes permission checks and a rename needs rights on the folder only, so the refusal
    // has to come from looking at the file's mode, not from a failing system call.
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
    // Without write permission on the folder no temporary can be created in it. Root would ignore
    // the mode, hence the unprivileged child.
    chmod(dir_.c_str(), 0555);
    const int code = RunInChild(
        [&] {
            const bool saved = WriteProfileString("serial", "port", "4", ini_);
            // Exit code 0 needs both a failed save and errno still holding EACCES when
            // WriteProfileString returns; 1 means it saved, 2 that it failed with another errno.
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
            // Going over the limit raises SIGXFSZ, which kills the process by default. With the
            // signal ignored, write() returns EFBIG instead.
            signal(SIGXFSZ, SIG_IGN);
            // The limit is 1024 bytes and the text 65536, so the temporary can take a first piece
            // before the write fails. A lowered hard limit stays with the process, which is why it
            // is set in a child.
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
    // 0640 is neither the 0600 that mkstemp gives nor the 0644 of a new file under umask 022, so
    // it can only come from the replaced file.
    chmod(ini_.c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomically(ini_, kNew));
    struct stat st {};
    ASSERT_EQ(stat(ini_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadText(ini_), kNew);

    // The umask belongs to the whole process, so it is put back before the ASSERT, which may leave
    // the test early. A new file gets 0666 & ~022 = 0644.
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
    // The relative target is resolved against the link's folder, not the working directory. A
    // rename straight onto ini_ would replace the link itself and leave real.ini old.
    ASSERT_EQ(symlink("real.ini", ini_.c_str()), 0);
    ASSERT_TRUE(WriteFileAtomically(ini_, kNew));
    EXPECT_TRUE(std::filesystem::is_symlink(ini_));
    EXPECT_EQ(ReadText(real), kNew);
}

TEST_F(AtomicFileTest, WhatIsNoRegularFileIsNeverReplaced) {
    const std::string fifo = Path("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // ini_ leads to the FIFO through a link, so the file type must be judged after following the
    // link.
    ASSERT_EQ(symlink("pipe", ini_.c_str()), 0);
    const std::string folder = Path("folder.ini");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const std::string& name : {ini_, fifo, folder}) {
        EXPECT_FALSE(WriteFileAtomically(name, kNew)) << name;
    }
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced by a file";
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(std::filesystem::is_symlink(ini_));
}

// Saves killed before their rename leave ".settings.ini.XXXXXX" behind. A later
// save removes those and nothing that merely looks like one: not a young one
// (a concurrent save may be writing it), not another name, not a folder, a
// link or a FIFO.
TEST_F(AtomicFileTest, SaveRemovesOldTemporariesOfItsOwnNameOnly) {
    WriteText(ini_, kOld);
    const struct {
        const char* name;
        char kind;  // 'f' regular file, 'd' folder, 'l' link, 'p' FIFO
        bool old;
        bool removed;
    } entries[] = {
        {".settings.ini.Ab3xYz", 'f', true, true},      {".settings.ini.000000", 'f', true, true},
        {".settings.ini.Ab3xY0", 'f', false, false},  // young
        {".settings.ini.Ab3xY", 'f', true, false},    // five characters
        {".settings.ini.Ab3xYz7", 'f', true, false},  // seven
        {".settings.ini.Ab-xYz", 'f', true, false},   // not mkstemp's alphabet
        {".settings.ini.Ab3xYz~", 'f', true, false},  // a suffix
        {"settings.ini.Ab3xYz", 'f', true, false},    // no leading dot
        {".Settings.ini.Ab3xYz", 'f', true, false},   // another name
        {".settings.ini.bak.Ab3xYz", 'f', true, false}, {".other.ini.Ab3xYz", 'f', true, false},
        {".settings.ini.Dir123", 'd', true, false},     {".settings.ini.Lnk123", 'l', true, false},
        {".settings.ini.Fifo12", 'p', true, false},
    };
    const std::string linkTarget = Path("kept-target");
    WriteText(linkTarget, "x");
    // The two entries are the access and modification times. 120 seconds back counts as old;
    // entries not marked old keep the time of their creation.
    const timespec twoMinutesAgo[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    for (const auto& e : entries) {
        const std::string path = Path(e.name);
        switch (e.kind) {
            case 'f':
                WriteText(path, "half a save");
                break;
            case 'd':
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
                break;
            case 'l':
                ASSERT_EQ(symlink(linkTarget.c_str(), path.c_str()), 0);
                break;
            case 'p':
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                break;
        }
        if (e.old) {
            // Without AT_SYMLINK_NOFOLLOW the call would age the link's target and leave the link
            // young, and its survival would then prove nothing about links.
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), twoMinutesAgo, AT_SYMLINK_NOFOLLOW), 0);
        }
    }
    // The target is aged as well, so its survival is not owed to being young.
    utimensat(AT_FDCWD, linkTarget.c_str(), twoMinutesAgo, 0);

    ASSERT_TRUE(WriteFileAtomically(ini_, kNew));

    std::vector<std::string> expected = {"settings.ini", "kept-target"};
    for (const auto& e : entries) {
        if (!e.removed) expected.push_back(e.name);
    }
    std::vector<std::string> seen = FolderEntries();
    // A folder lists its entries in no fixed order. Comparing both sorted lists catches a
    // temporary wrongly kept as well as a file wrongly removed.
    std::sort(expected.begin(), expected.end());
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ReadText(ini_), kNew);
}

}  // namespace
