/*
 * Runs small INI texts through GetProfileString, GetProfileInt and WriteProfileString to pin down
 * which line a lookup finds, which bytes an edit changes, and which entries and files are refused.
 * Edits are compared byte for byte and then read back, so reader and writer must agree on
 * sections, keys and blanks. Refusals are checked by finding the old text, or the FIFO, still in
 * place. Cases that depend on access rights or might hang run in a child process that answers by
 * exit code.
 */
#include "settings/IniFile.h"

#include <signal.h>
#include <sys/stat.h>

#include <climits>

#include "SettingsTestSupport.h"

namespace {

using IniFileTest = ScratchFolder;

// before and after are whole files. The value must be one the reader returns unchanged, because
// the test also reads it back.
struct EditCase {
    const char* what;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// A new key goes below the section's last key, or right below the header if the section has none:
// "[serial]\n;port=1\n" becomes "[serial]\nport=2\n;port=1\n". Before a new section, the first
// "\n" completes an unterminated last line and the second makes the blank line, so "; note\r"
// becomes "; note\r\n\n[scan]\n" and so on. A missing or empty file gets no blank line.
const EditCase kEdits[] = {
    {"missing file is created", nullptr, "modbus", "t35", "20", "[modbus]\nt35=20\n"},
    {"empty file", "", "scan", "start", "1", "[scan]\nstart=1\n"},
    {"value replaced, blanks around '=' kept, trailing blanks dropped",
     "[serial]\nbaudrate = 4000   \n", "serial", "baudrate", "9600", "[serial]\nbaudrate = 9600\n"},
    {"names match regardless of case, stored spelling kept", "[SERIAL]\nPort=5\n", "serial", "port",
     "6", "[SERIAL]\nPort=6\n"},
    {"new key after the section's last key, not after the next section's comment",
     "[serial]\nport=3\n\n; timing\n[modbus]\nt35=1\n", "serial", "parity", "2",
     "[serial]\nport=3\nparity=2\n\n; timing\n[modbus]\nt35=1\n"},
    {"new section after a blank line; unterminated last line completed", "; only a comment", "scan",
     "start", "1", "; only a comment\n\n[scan]\nstart=1\n"},
    {"CRLF file keeps CRLF", "[serial]\r\nport=3\r\n", "serial", "baudrate", "9600",
     "[serial]\r\nport=3\r\nbaudrate=9600\r\n"},
    {"first of two same-named sections is edited", "[a]\nk=1\n[b]\n[a]\nk=2\n", "a", "k", "3",
     "[a]\nk=3\n[b]\n[a]\nk=2\n"},
    {"same key in another section untouched", "[modbus]\nport=7\n[serial]\n", "serial", "port", "3",
     "[modbus]\nport=7\n[serial]\nport=3\n"},
    {"header without line end", "[serial]", "serial", "port", "3", "[serial]\nport=3\n"},
    // A lone CR ends the last line already: "\n" completes it, so that the
    // header keeps its name and the key is found in it.
    {"header ending in a lone CR", "[a]\r\nk=1\r\n[serial]\r", "serial", "port", "3",
     "[a]\r\nk=1\r\n[serial]\r\nport=3\r\n"},
    {"last line ending in a lone CR before a new section", "; note\r", "scan", "start", "1",
     "; note\r\n\n[scan]\nstart=1\n"},
    {"lines without '=', comments and order survive", "x\n[serial]\nnote\nport=1\n; end\n",
     "serial", "port", "2", "x\n[serial]\nnote\nport=2\n; end\n"},
    {"commented-out key is not the key", "[serial]\n;port=1\n", "serial", "port", "2",
     "[serial]\nport=2\n;port=1\n"},
    {"empty value replaced", "[serial]\nport=\n", "serial", "port", "3", "[serial]\nport=3\n"},
    {"byte-order mark before the first header", "\xEF\xBB\xBF[serial]\nport=1\n", "serial", "port",
     "4", "\xEF\xBB\xBF[serial]\nport=4\n"},
};

TEST_F(IniFileTest, WriteChangesOnlyTheKeysLine) {
    for (const EditCase& c : kEdits) {
        SCOPED_TRACE(c.what);
        // Clears the previous row's file, since a row whose before is nullptr must start with
        // none. Removing a file that does not exist is no error here.
        std::filesystem::remove(ini_);
        if (c.before) WriteText(ini_, c.before);
        ASSERT_TRUE(WriteProfileString(c.section, c.key, c.value, ini_));
        EXPECT_EQ(ReadText(ini_), c.after);
        EXPECT_EQ(GetProfileString(c.section, c.key, ini_), c.value);
    }
}

TEST_F(IniFileTest, ReadFindsFirstKeyOfFirstSectionOnly) {
    // The first [Serial] holds two spellings of port, of which the upper one wins with its blanks
    // dropped. baudrate stands only in sections that a lookup in serial must not reach.
    WriteText(ini_,
              "stray=9\n"
              "[Serial]\n"
              "  PORT =  5  \n"
              "port=6\n"
              "[other]\n"
              "baudrate=1200\n"
              "[serial]\n"
              "baudrate=2400\n");
    EXPECT_EQ(GetProfileString("serial", "port", ini_), "5");
    EXPECT_EQ(GetProfileInt("SERIAL", "Port", 0, ini_), 5);
    // Only the first [serial] counts, as for writes.
    EXPECT_EQ(GetProfileString("serial", "baudrate", ini_), std::nullopt);
    // An empty section name does not give access to keys that stand before the first header.
    EXPECT_EQ(GetProfileString("", "stray", ini_), std::nullopt);
    EXPECT_EQ(GetProfileString("missing", "port", ini_), std::nullopt);
    EXPECT_EQ(GetProfileString("serial", "port", Path("absent.ini")), std::nullopt);
    // 77 occurs nowhere in the texts, so it can only be the default passed in.
    EXPECT_EQ(GetProfileInt("serial", "port", 77, Path("absent.ini")), 77);
}

TEST_F(IniFileTest, OnlyPlainDecimalIntegersAreRead) {
    // Text that is not wholly a number, or lies outside int32_t, gives the default and is neither
    // cut short nor clamped: "12abc" is not 12, and 2147483648, one above INT32_MAX, does not wrap
    // to INT32_MIN. The twenty-digit value would overflow a 64-bit integer too.
    const struct {
        const char* text;
        int32_t expected;  // -999 is the default passed in
    } cases[] = {
        {"42", 42},
        {"  -5\t", -5},
        {"007", 7},
        {"-0", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"", -999},
        {"   ", -999},
        {"0x10", -999},
        {"12abc", -999},
        {"1 2", -999},
        {"+5", -999},
        {"--5", -999},
        {"- 5", -999},
        {"2147483648", -999},
        {"-2147483649", -999},
        {"99999999999999999999", -999},
        {"abc", -999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value '") + c.text + "'");
        // The line is written directly because WriteProfileString refuses values with blanks at
        // either end, which some of these cases need.
        WriteText(ini_, std::string("[modbus]\nt35=") + c.text + "\n");
        EXPECT_EQ(GetProfileInt("modbus", "t35", -999, ini_), c.expected);
    }
}

TEST_F(IniFileTest, EntryThatCannotBeOneLineIsRefusedAndFileUntouched) {
    const std::string before = "[serial]\nport=3\n";
    WriteText(ini_, before);
    // Each entry would read back as something else. "1\n[x]" would start a new section, ";port"
    // would turn into a comment, and key "a=b" with value 1 gives the line "a=b=1", which looks
    // the same as key "a" with value "b=1".
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"", "port", "1"},         {"serial", "", "1"},       {"serial", "port", "1\n[x]"},
        {"serial", "port", "1\r"}, {"serial", "a=b", "1"},    {"se]rial", "port", "1"},
        {"serial", " port", "1"},  {"serial\n", "port", "1"}, {"serial", ";port", "1"},
        // Blanks around a value would be lost when it is read back.
        {"serial", "port", " 1"},  {"serial", "port", "1\t"}, {"serial", "port", " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.value);
        EXPECT_FALSE(WriteProfileString(c.section, c.key, c.value, ini_));
        // Checked after every case, so the trace names the entry that damaged the file.
        EXPECT_EQ(ReadText(ini_), before);
    }
}

TEST_F(IniFileTest, UnreadableFileIsNotReplacedByOneKey) {
    const std::string before = "[serial]\nport=3\nbaudrate=19200\n";
    WriteText(ini_, before);
    // Writable but not readable for the unprivileged child, in a folder it may write.
    chmod(ini_.c_str(), 0622);
    // With the folder open to all, the child could create a temporary and rename it, so only the
    // failed read is left to stop the save. Changing one key rewrites the whole file from what was
    // read; taking the unreadable file for an empty one would lose baudrate.
    chmod(dir_.c_str(), 0777);
    const int wrote =
        RunInChild([&] { return WriteProfileString("serial", "port", "4", ini_) ? 1 : 0; }, true);
    // 0 means WriteProfileString reported failure; 1 would mean it claimed to have saved.
    EXPECT_EQ(wrote, 0);
    EXPECT_EQ(ReadText(ini_), before);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
}

// A settings.ini that is a FIFO (or a device, or a link to one) is no settings
// file: it must neither hold up start-up nor be replaced by a save.
TEST_F(IniFileTest, FifoIsUnreadableAndNotReplaced) {
    ASSERT_EQ(mkfifo(ini_.c_str(), 0644), 0);
    const int code = RunInChild(
        [&] {
            // Opening a FIFO for reading normally blocks until a writer appears, and none ever
            // does here. The unhandled SIGALRM then ends the child, so the test fails and does not
            // hang.
            alarm(5);  // only a hang trips this
            // Getting the default 3 back shows that the FIFO counts as having no settings. The
            // return codes 1 to 3 tell which of the three calls went wrong.
            if (GetProfileInt("serial", "port", 3, ini_) != 3) return 1;
            if (GetProfileString("serial", "port", ini_) != std::nullopt) return 2;
            if (WriteProfileString("serial", "port", "4", ini_)) return 3;
            return 0;
        },
        false);
    EXPECT_EQ(code, 0) << "(-1: the child hung and was stopped)";
    struct stat st {};
    // lstat looks at ini_ itself without following links, so a link put in its place would fail
    // the check as well.
    ASSERT_EQ(lstat(ini_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.ini"});
}

}  // namespace
