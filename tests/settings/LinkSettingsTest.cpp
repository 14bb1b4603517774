/*
 * Pins down how a LinkSettings record is read from an INI file and written back. The cases put raw
 * text into a scratch folder, load it or save over it, and compare the resulting record or the
 * exact text of the file. A load fills in a default for what the file does not give, and a save
 * edits the text in place, so foreign lines and the order of keys survive. The optional keys echo,
 * rs485, retries and gap are added to a file only once they are non-zero.
 */
#include "settings/LinkSettings.h"

#include "SettingsTestSupport.h"

namespace {

using LinkSettingsTest = ScratchFolder;

// Starts from a default-constructed record, so the fields without a parameter (echo, rs485,
// retries, gap) keep their construction values. The nine arguments share one type, so a swapped
// pair compiles without complaint.
LinkSettings Make(int32_t port, int32_t baudrate, int32_t bytesize, int32_t parity, int32_t stopbit,
                  int32_t reg, int32_t timeout, int32_t t15, int32_t t35) {
    LinkSettings s;
    s.port = port;
    s.baudrate = baudrate;
    s.bytesize = bytesize;
    s.parity = parity;
    s.stopbit = stopbit;
    s.register_ = reg;
    s.timeout = timeout;
    s.t15 = t15;
    s.t35 = t35;
    return s;
}

TEST_F(LinkSettingsTest, MissingFileGivesLoadDefaultsNotConstructionValues) {
    const LinkSettings loaded = LoadLinkSettings(ini_);
    // The two sets of defaults differ in t15 and t35: a load gives 50 and 100, plain construction
    // 100 and 500. A record that was never loaded therefore differs from one loaded from an absent
    // file.
    EXPECT_EQ(loaded, Make(3, 9600, 8, 0, 0, 1000, 1000, 50, 100));
    EXPECT_EQ(loaded, LinkSettingsDefaults());
    EXPECT_EQ(LinkSettings{}, Make(3, 9600, 8, 0, 0, 1000, 1000, 100, 500));
    EXPECT_FALSE(std::filesystem::exists(ini_)) << "a load must not create the file";
}

TEST_F(LinkSettingsTest, MissingKeysTakeTheirOwnDefault) {
    WriteText(ini_, "[modbus]\nt35=20\n");
    EXPECT_EQ(LoadLinkSettings(ini_), Make(3, 9600, 8, 0, 0, 1000, 1000, 50, 20));
}

TEST_F(LinkSettingsTest, UnusualStoredValuesLoadAsStored) {
    WriteText(ini_,
              "[serial]\nport=12\nbaudrate=4000\nbytesize=7\nparity=5\nstopbit=-1\n"
              "[modbus]\nregister=70000\ntimeout=-5\nt15=0\nt35=0\n");
    // These fields are not range-checked on load: parity 5, a register above 65535 and a negative
    // timeout come back as they stand, unlike retries and gap below.
    EXPECT_EQ(LoadLinkSettings(ini_), Make(12, 4000, 7, 5, -1, 70000, -5, 0, 0));
}

TEST_F(LinkSettingsTest, SaveToNewFileWritesAllNineKeysModbusFirst) {
    ASSERT_TRUE(SaveLinkSettings(LinkSettingsDefaults(), ini_));
    EXPECT_EQ(ReadText(ini_),
              "[modbus]\nregister=1000\ntimeout=1000\nt15=50\nt35=100\n"
              "\n"
              "[serial]\nport=3\nbaudrate=9600\nbytesize=8\nparity=0\nstopbit=0\n");
}

TEST_F(LinkSettingsTest, SaveThenLoadGivesTheSameValuesNegativesIncluded) {
    // The two extremes of int32_t must survive the trip through text. The lowest is written as
    // -2147483647 - 1 because 2147483648 does not fit an int and negating it would give a wider
    // type.
    const LinkSettings s = Make(0, 115200, 8, -1, 2, 40001, -5, -2147483647 - 1, 2147483647);
    ASSERT_TRUE(SaveLinkSettings(s, ini_));
    EXPECT_EQ(LoadLinkSettings(ini_), s);
    EXPECT_NE(ReadText(ini_).find("\ntimeout=-5\n"), std::string::npos);
}

TEST_F(LinkSettingsTest, LineOptionsLoadOffAndAreStoredOnlyWhenTheyChangeTheFile) {
    LinkSettings s = LinkSettingsDefaults();
    EXPECT_EQ(s.echo, 0);
    EXPECT_EQ(s.rs485, 0);
    s.echo = 1;
    ASSERT_TRUE(SaveLinkSettings(s, ini_));
    EXPECT_EQ(LoadLinkSettings(ini_), s);
    EXPECT_NE(ReadText(ini_).find("stopbit=0\necho=1\n"), std::string::npos) << ReadText(ini_);
    EXPECT_EQ(ReadText(ini_).find("rs485"), std::string::npos) << "an option off was written";

    // The file now holds echo=1, so echo=0 has to be written out: dropping it would leave the old
    // 1 to be loaded again.
    s.echo = 0;
    s.rs485 = 1;
    ASSERT_TRUE(SaveLinkSettings(s, ini_));
    EXPECT_EQ(LoadLinkSettings(ini_), s);
    EXPECT_NE(ReadText(ini_).find("echo=0\nrs485=1\n"), std::string::npos) << ReadText(ini_);
}

// The repeats and the pause: what a stored text loads as. Out of range, like
// text that is no number, is the default, so a hand-edited file can neither
// multiply every time-out of a scan nor hold the line for minutes.
TEST_F(LinkSettingsTest, RetriesAndGapLoadInTheirRangeOrAsTheDefault) {
    // One text goes into both keys, so a row shows where their ranges part: retries takes 0 to 5
    // and gap 0 to 10000. For "6" retries falls back to 0 while gap loads 6; for "10001" both fall
    // back. Spaces around the number are ignored, but a plus sign, a hex prefix or a trailing
    // comment makes the text no number.
    const struct {
        const char* text;
        int32_t retries;
        int32_t gap;
    } cases[] = {
        {"0", 0, 0},           {"1", 1, 1},         {"5", 5, 5},      {"6", 0, 6},
        {"-1", 0, 0},          {"10000", 0, 10000}, {"10001", 0, 0},  {"2147483647", 0, 0},
        {"-2147483648", 0, 0}, {" 3 ", 3, 3},       {"3 ; ms", 0, 0}, {"+3", 0, 0},
        {"0x3", 0, 0},         {"", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        WriteText(ini_, std::string("[modbus]\nretries=") + c.text + "\ngap=" + c.text + "\n");
        const LinkSettings loaded = LoadLinkSettings(ini_);
        EXPECT_EQ(loaded.retries, c.retries);
        EXPECT_EQ(loaded.gap, c.gap);
        // Nothing else of the record moves.
        LinkSettings rest = loaded;
        rest.retries = rest.gap = 0;
        EXPECT_EQ(rest, LinkSettingsDefaults());
    }
}

TEST_F(LinkSettingsTest, RetriesAndGapAreStoredOnlyWhenTheyChangeTheFile) {
    // A file of a line that never had them keeps exactly its keys.
    ASSERT_TRUE(SaveLinkSettings(LinkSettingsDefaults(), ini_));
    const std::string plain = ReadText(ini_);
    EXPECT_EQ(plain.find("retries"), std::string::npos);
    EXPECT_EQ(plain.find("gap"), std::string::npos);

    LinkSettings s = LinkSettingsDefaults();
    s.retries = 2;
    s.gap = 40;
    ASSERT_TRUE(SaveLinkSettings(s, ini_));
    EXPECT_EQ(LoadLinkSettings(ini_), s);
    EXPECT_EQ(ReadText(ini_),
              "[modbus]\nregister=1000\ntimeout=1000\nt15=50\nt35=100\nretries=2\ngap=40\n"
              "\n"
              "[serial]\nport=3\nbaudrate=9600\nbytesize=8\nparity=0\nstopbit=0\n");

    // Back to 0: stored as 0, since the file says otherwise.
    s.retries = 0;
    s.gap = 0;
    ASSERT_TRUE(SaveLinkSettings(s, ini_));
    EXPECT_EQ(LoadLinkSettings(ini_), s);
    EXPECT_NE(ReadText(ini_).find("t35=100\nretries=0\ngap=0\n"), std::string::npos)
        << ReadText(ini_);

    // A stored value out of range loads as 0 and is replaced by what is in
    // effect, so that the file says what the program does.
    WriteText(ini_, "[modbus]\nretries=9\ngap=-5\n");
    // Loading turns 9 (above 5) and -5 (below 0) into 0, and saving that record overwrites both
    // lines because the keys are present.
    ASSERT_TRUE(SaveLinkSettings(LoadLinkSettings(ini_), ini_));
    EXPECT_NE(ReadText(ini_).find("retries=0\ngap=0\n"), std::string::npos) << ReadText(ini_);
}

TEST_F(LinkSettingsTest, SaveKeepsForeignContentAndOrder) {
    WriteText(ini_,
              "; written by hand\n"
              "[scan]\n"
              "start=5\n"
              "end=20\n"
              "\n"
              "[serial]\n"
              "Port = 7\n"
              "flow=none\n"
              "\n"
              "; device paths\n"
              "[ports]\n"
              "com7=/dev/ttyUSB0\n");
    // The stored key Port matches port without regard to case and keeps its spelling and the
    // spaces round the equals sign; only 7 becomes 3. Keys the section lacks go in after its last
    // entry, before the blank line, and the absent [modbus] section goes to the end of the file.
    ASSERT_TRUE(SaveLinkSettings(LinkSettingsDefaults(), ini_));
    EXPECT_EQ(ReadText(ini_),
              "; written by hand\n"
              "[scan]\n"
              "start=5\n"
              "end=20\n"
              "\n"
              "[serial]\n"
              "Port = 3\n"
              "flow=none\n"
              "baudrate=9600\n"
              "bytesize=8\n"
              "parity=0\n"
              "stopbit=0\n"
              "\n"
              "; device paths\n"
              "[ports]\n"
              "com7=/dev/ttyUSB0\n"
              "\n"
              "[modbus]\n"
              "register=1000\n"
              "timeout=1000\n"
              "t15=50\n"
              "t35=100\n");
}

// What the line-settings search applies: the three keys of the line format,
// in place, and nothing else of the file.
TEST_F(LinkSettingsTest, SaveLineFormatWritesOnlyRateParityAndStopBits) {
    WriteText(ini_,
              "[modbus]\n"
              "timeout=300\n"
              "[serial]\n"
              "port=7\n"
              "baudrate=9600\n"
              "bytesize=8\n"
              "parity=0\n"
              "echo=1\n");
    LinkSettings s = LinkSettingsDefaults();
    s.baudrate = 19200;
    s.parity = 2;
    s.stopbit = 2;
    s.timeout = 55;  // not part of the line format: stays as the file has it
    ASSERT_TRUE(SaveLineFormat(s, ini_));
    EXPECT_EQ(ReadText(ini_),
              "[modbus]\n"
              "timeout=300\n"
              "[serial]\n"
              "port=7\n"
              "baudrate=19200\n"
              "bytesize=8\n"
              "parity=2\n"
              "echo=1\n"
              "stopbit=2\n");

    ASSERT_TRUE(SaveLineFormat(s, Path("new.ini")));
    EXPECT_EQ(ReadText(Path("new.ini")), "[serial]\nbaudrate=19200\nparity=2\nstopbit=2\n");
    // A folder where the file should be takes nothing.
    std::filesystem::create_directory(Path("folder.ini"));
    EXPECT_FALSE(SaveLineFormat(s, Path("folder.ini")));
}

TEST_F(LinkSettingsTest, SaveToWriteProtectedFileFailsAndKeepsIt) {
    const std::string before = "[serial]\nport=5\n";
    WriteText(ini_, before);
    // The folder stays writable, so this mode alone would not stop a save that renames a new file
    // over the old one, and it does not stop root at all. Such a save is expected to fail as well.
    chmod(ini_.c_str(), 0444);
    EXPECT_FALSE(SaveLinkSettings(LinkSettingsDefaults(), ini_));
    EXPECT_EQ(ReadText(ini_), before);
}

}  // namespace
