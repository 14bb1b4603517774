// The settings file on Windows: the whole-file read, the atomic save through
// ReplaceFileW / MoveFileExW, what is no settings file, and the COM ports.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "ScratchFolder.h"
#include "settings/AtomicFile.h"
#include "settings/LinkSettings.h"
#include "settings/PortMap.h"

// windows.h maps these names to the system's own profile calls; here they
// are the ones of settings/IniFile.h.
#undef GetProfileInt
#undef GetProfileString
#undef WriteProfileString
#include "settings/IniFile.h"

namespace {

class SettingsFile : public ScratchFolder {
protected:
    void SetUp() override {
        ScratchFolder::SetUp();
        ini_ = Path("settings.ini");
    }
    std::string ini_;
};

TEST_F(SettingsFile, NewFileIsCreatedAndAnExistingOneReplacedLeavingOnlyItself) {
    ASSERT_TRUE(WriteProfileString("scan", "start", "1", ini_));
    EXPECT_EQ(ReadBytes(ini_), "[scan]\nstart=1\n");
    ASSERT_TRUE(WriteProfileString("scan", "start", "7", ini_));
    ASSERT_TRUE(WriteProfileString("scan", "end", "9", ini_));
    EXPECT_EQ(ReadBytes(ini_), "[scan]\nstart=7\nend=9\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"settings.ini"}) << "a temporary file remained";
}

// The program names its file "settings.ini", relative to the working folder.
TEST_F(SettingsFile, FileOfTheWorkingFolderIsSavedByItsBareName) {
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    const bool created = WriteProfileString("scan", "start", "1", "settings.ini");
    const bool replaced = WriteProfileString("scan", "start", "2", "settings.ini");
    std::filesystem::current_path(before);
    EXPECT_TRUE(created);
    EXPECT_TRUE(replaced);
    EXPECT_EQ(ReadBytes(ini_), "[scan]\nstart=2\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"settings.ini"});
}

TEST_F(SettingsFile, CommentsUnknownKeysAndCrLfLinesSurviveASave) {
    const std::string before =
        "; made by hand\r\n[serial]\r\nport=3\r\nmine=x\r\n\r\n[other]\r\nk=v\r\n";
    WriteBytes(ini_, before);
    ASSERT_TRUE(WriteProfileString("serial", "port", "4", ini_));
    EXPECT_EQ(ReadBytes(ini_),
              "; made by hand\r\n[serial]\r\nport=4\r\nmine=x\r\n\r\n[other]\r\nk=v\r\n");
}

TEST_F(SettingsFile, LinkSettingsComeBackAsSaved) {
    LinkSettings saved = LinkSettingsDefaults();
    saved.port = 12;
    saved.baudrate = 115200;
    saved.parity = 2;
    saved.stopbit = 2;
    saved.timeout = 250;
    saved.t35 = 4;
    saved.echo = 1;
    saved.rs485 = 1;
    ASSERT_TRUE(SaveLinkSettings(saved, ini_));
    EXPECT_EQ(LoadLinkSettings(ini_), saved);
}

TEST_F(SettingsFile, ReadOnlyFileIsNeitherReplacedNorLeftWithATemporary) {
    WriteBytes(ini_, "[scan]\nstart=1\n");
    ASSERT_TRUE(SetFileAttributesA(ini_.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(WriteProfileString("scan", "start", "2", ini_));
    EXPECT_EQ(ReadBytes(ini_), "[scan]\nstart=1\n");
    EXPECT_EQ(Entries().size(), 1u);
    SetFileAttributesA(ini_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(SettingsFile, AFolderInItsPlaceReadsAsNoFileAndIsNeverReplaced) {
    ASSERT_TRUE(CreateDirectoryA(ini_.c_str(), nullptr));
    std::string text = "x";
    EXPECT_EQ(ReadRegularFile(ini_, text), FileRead::kFailed);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(GetProfileInt("scan", "start", 5, ini_), 5);
    EXPECT_FALSE(WriteProfileString("scan", "start", "2", ini_));
    EXPECT_FALSE(WriteFileAtomically(ini_, "[scan]\nstart=2\n"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(std::filesystem::is_directory(ini_));
}

TEST_F(SettingsFile, ADeviceNameIsNoSettingsFile) {
    std::string text;
    EXPECT_EQ(ReadRegularFile("NUL", text), FileRead::kFailed);
    EXPECT_EQ(ReadRegularFile(Path("missing.ini"), text), FileRead::kMissing);
}

// A save killed between its sync and its rename leaves the old text and one
// temporary file; a later save removes that one once it is a minute old, and
// nothing else of a similar name.
TEST_F(SettingsFile, KilledSaveLeavesTheOldFileAndALaterSaveRemovesItsLeftover) {
    WriteBytes(ini_, "[scan]\nstart=1\n");
    std::string leftover;
    SetAtomicWriteHookForTest([&](const std::string& tempPath) {
        leftover = tempPath;
        // What a crash here leaves: the temporary file stays, the rename never comes.
        CopyFileA(tempPath.c_str(), (tempPath + ".kept").c_str(), FALSE);
    });
    ASSERT_TRUE(WriteProfileString("scan", "start", "2", ini_));
    SetAtomicWriteHookForTest({});
    ASSERT_FALSE(leftover.empty());
    const std::string name = std::filesystem::path(leftover).filename().string();
    EXPECT_EQ(name.rfind(".settings.ini.", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(".settings.ini.").size() + 6);
    // The copy stands for the leftover of a killed save.
    ASSERT_TRUE(MoveFileA((leftover + ".kept").c_str(), leftover.c_str()));
    WriteBytes(Path(".settings.ini.young1"), "fresh");
    WriteBytes(Path(".settings.ini.bad-name"), "other");

    // Two minutes old.
    FILETIME old{};
    GetSystemTimeAsFileTime(&old);
    ULARGE_INTEGER ticks{{old.dwLowDateTime, old.dwHighDateTime}};
    ticks.QuadPart -= 120ull * 10000000ull;
    old = {ticks.LowPart, ticks.HighPart};
    const HANDLE file = CreateFileA(leftover.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &old));
    CloseHandle(file);

    ASSERT_TRUE(WriteProfileString("scan", "start", "3", ini_));
    EXPECT_EQ(ReadBytes(ini_), "[scan]\nstart=3\n");
    std::vector<std::string> entries = Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".settings.ini.bad-name", ".settings.ini.young1",
                                                 "settings.ini"}));
}

// A device path of the "ports" section is a POSIX name and is not used; a
// gateway's address is, as on Linux.
TEST(PortMap, ComNumbersAreTheSystemsComPortsUnlessTheyNameAGateway) {
    const std::string ini = (std::filesystem::temp_directory_path() / "mbt-portmap.ini").string();
    {
        std::ofstream out(ini, std::ios::binary | std::ios::trunc);
        out << "[ports]\ncom3=/dev/ttyUSB0\ncom4=tcp://10.0.0.5:4001\nCOM5=TCP://gw:502\n"
               "com0=tcp://127.0.0.1:1\ncom6=\n";
    }
    const struct {
        int32_t port;
        const char* device;
    } cases[] = {
        {3, "COM3"},
        {4, "tcp://10.0.0.5:4001"},
        {5, "TCP://gw:502"},
        {0, "tcp://127.0.0.1:1"},
        {6, "COM6"},
        {12, "COM12"},
        {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(SerialDevicePath(c.port, ini), c.device) << c.port;
    std::filesystem::remove(ini);
}

}  // namespace
