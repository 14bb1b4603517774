// The simulator's config file: every key, the errors it names, the demo line.
#include "sim/SimIni.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "SimFrames.h"
#include "sim/DeviceBus.h"

namespace {

TEST(SimIni, ReadsEveryKey) {
    const std::string text =
        "; a comment\n"
        "# another\n"
        "[Bus]\n"
        "baud = 19200\n"
        "format = 8E1\n"
        "pacing = yes\n"
        "echo = on\n"
        "register = 0x10\n"
        "frame_gap_ms = 2.5\n"
        "\n"
        "[device plc]\n"
        "address = 12\n"
        "factory_address = 1\n"
        "status = 1, 2 3 ; 1150..1152\n"
        "registers = 0-9, 2000\n"
        "values = 2000:0xBEEF, 3:7\n"
        "silent = no\n"
        "reports = 13\n"
        "number_exception = 2\n"
        "status_exception = 3\n"
        "write_exception = 4\n"
        "faults_on = number, write\n"
        "bad_crc = on\n"
        "wrong_address = 0\n"
        "truncate = 4\n"
        "delay_ms = 600\n"
        "split_gap_ms = 20\n"
        "noise = 00 ff 7E\t# then the answer\n"
        "baud = 4800\n"
        "format = 7o2\n"
        "[device 200]\n";
    BusConfig config;
    std::string error;
    ASSERT_TRUE(ParseSimConfig(text, "t.ini", &config, &error)) << error;
    EXPECT_EQ(config.baud, 19200);
    EXPECT_EQ(config.bitsPerChar, 11);
    EXPECT_EQ(config.format, (CharFormat{8, 'E', 1}));
    EXPECT_TRUE(config.checkLine);
    EXPECT_TRUE(config.pacing);
    EXPECT_TRUE(config.echo);
    EXPECT_EQ(config.addressRegister, 16);
    EXPECT_EQ(config.frameGapMs, 2.5);
    ASSERT_EQ(config.devices.size(), 2u);

    DeviceConfig plc;
    plc.name = "plc";
    plc.address = 12;
    plc.factoryAddress = 1;
    plc.status = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    plc.registers = {{0, 9}, {2000, 2000}};
    plc.values = {{3, 7}, {2000, 0xBEEF}};
    DeviceFaults& f = plc.faults;
    f.reports = 13;
    f.numberException = 2;
    f.statusException = 3;
    f.writeException = 4;
    f.answerFaultsOn = kNumberRequest | kWriteRequest;
    f.badCrc = true;
    f.wrongAddress = 0;
    f.truncateTo = 4;
    f.delayMs = 600;
    f.splitGapMs = 20;
    f.noise = {0x00, 0xFF, 0x7E};
    plc.baud = 4800;
    plc.format = CharFormat{7, 'O', 2};
    EXPECT_EQ(config.devices[0], plc);

    // A numeric section name is the address, and the factory address by default.
    EXPECT_EQ(config.devices[1].address, 200);
    EXPECT_EQ(config.devices[1].factoryAddress, 200);
    EXPECT_EQ(config.devices[1].faults, DeviceFaults{});
}

TEST(SimIni, DefaultsGiveT35AtTheBaudRate) {
    BusConfig config;
    std::string error;
    ASSERT_TRUE(ParseSimConfig("[bus]\nbaud = 9600\n", "t.ini", &config, &error)) << error;
    EXPECT_EQ(config.addressRegister, 1000);
    EXPECT_FALSE(config.pacing);
    EXPECT_FALSE(config.echo);
    EXPECT_NEAR(config.FrameGapMs(), 3.5 * 10 * 1000 / 9600.0, 1e-9);
    ASSERT_TRUE(ParseSimConfig("[bus]\nbaud = 115200\n", "t.ini", &config, &error)) << error;
    EXPECT_DOUBLE_EQ(config.FrameGapMs(), 1.75);
}

// Devices hear only a master at their settings where the config gives
// settings: their own, or the bus's. A line without any keeps hearing every
// master, as configs written before the keys existed expect.
TEST(SimIni, DevicesListenAtTheSettingsTheConfigGives) {
    struct Case {
        const char* text;
        bool checkLine;
        std::optional<DeviceLine> device1;
    };
    const Case cases[] = {
        {"[device 1]\n", false, std::nullopt},
        {"[bus]\npacing = yes\n[device 1]\n", false, std::nullopt},
        {"[bus]\nbaud = 19200\n[device 1]\n", true, DeviceLine{19200, {8, 'N', 1}}},
        {"[bus]\nformat = 8N2\n[device 1]\n", true, DeviceLine{9600, {8, 'N', 2}}},
        {"[device 1]\nbaud = 38400\n", false, DeviceLine{38400, {8, 'N', 1}}},
        {"[bus]\nbaud = 19200\nformat = 8E1\n[device 1]\nformat = 8O2\n", true,
         DeviceLine{19200, {8, 'O', 2}}},
    };
    for (const Case& c : cases) {
        BusConfig config;
        std::string error;
        ASSERT_TRUE(ParseSimConfig(c.text, "t.ini", &config, &error)) << error;
        EXPECT_EQ(config.checkLine, c.checkLine) << c.text;
        EXPECT_EQ(ListeningLine(config, config.devices.at(0)), c.device1) << c.text;
        EXPECT_EQ(DeviceBus(config).Snapshot().at(0).ListensAt(), c.device1) << c.text;
    }
}

struct BadConfig {
    const char* text;
    const char* message;  // expected start of the error
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const BadConfig& c, std::ostream* os) { *os << c.message; }

class SimIniErrors : public ::testing::TestWithParam<BadConfig> {};

TEST_P(SimIniErrors, NameLineAndKey) {
    BusConfig config;
    config.baud = 1234;
    std::string error;
    EXPECT_FALSE(ParseSimConfig(GetParam().text, "line.ini", &config, &error));
    EXPECT_EQ(error.rfind(GetParam().message, 0), 0u) << error;
    EXPECT_EQ(config.baud, 1234) << "config changed by a failed parse";
}

INSTANTIATE_TEST_SUITE_P(
    Errors, SimIniErrors,
    ::testing::Values(
        BadConfig{"[bus]\nbaud = fast\n", "line.ini:2: key 'baud': 'fast' is not a number"},
        BadConfig{"[bus]\n\nbaud = 0\n", "line.ini:3: key 'baud': '0' is outside"},
        BadConfig{"[bus]\nspeed = 9600\n", "line.ini:2: key 'speed': unknown key"},
        BadConfig{"[bus]\nbaud = 9600\nbaud = 4800\n", "line.ini:3: key 'baud': given twice"},
        BadConfig{"[bus]\nformat = 9N1\n", "line.ini:2: key 'format':"},
        BadConfig{"[bus]\npacing = maybe\n", "line.ini:2: key 'pacing': 'maybe' is not yes/no"},
        BadConfig{"[bus]\nregister = 1149\n", "line.ini:2: key 'register':"},
        BadConfig{"[bus]\nframe_gap_ms = -1\n", "line.ini:2: key 'frame_gap_ms':"},
        BadConfig{"baud = 9600\n", "line.ini:1: key 'baud': comes before any section"},
        BadConfig{"[serial]\n", "line.ini:1: unknown section [serial]"},
        BadConfig{"[bus\n", "line.ini:1: section header lacks ']'"},
        BadConfig{"[device 1]\n[device 1]\n", "line.ini:2: section [device 1] appears twice"},
        BadConfig{"[device 1]\njunk\n", "line.ini:2: expected key = value"},
        BadConfig{"[device 0]\n", "line.ini:1: device '0' needs an address key"},
        BadConfig{"[device plc]\nreports = 3\n", "line.ini:1: device 'plc' needs an address key"},
        BadConfig{"[device 1]\naddress = 256\n",
                  "line.ini:2: key 'address': '256' is outside 1..255"},
        BadConfig{"[device 1]\nstatus = 1,2,3,4,5,6,7,8,9,10,11,12\n", "line.ini:2: key 'status':"},
        BadConfig{"[device 1]\nregisters = 9-3\n", "line.ini:2: key 'registers': range '9-3'"},
        BadConfig{"[device 1]\nvalues = 5\n",
                  "line.ini:2: key 'values': '5' is not register:value"},
        BadConfig{"[device 1]\nvalues = 5:1\n", "line.ini:2: key 'values': register 5"},
        BadConfig{"[device 1]\nnumber_exception = 0\n", "line.ini:2: key 'number_exception':"},
        BadConfig{"[device 1]\nfaults_on = reads\n", "line.ini:2: key 'faults_on': 'reads'"},
        BadConfig{"[device 1]\ntruncate = 0\n", "line.ini:2: key 'truncate':"},
        BadConfig{"[device 1]\nnoise = 100\n",
                  "line.ini:2: key 'noise': '100' is not one hex byte"},
        BadConfig{"[device 1]\nnoise = zz\n", "line.ini:2: key 'noise':"},
        BadConfig{"[device 1]\nbaud = 10\n", "line.ini:2: key 'baud': '10' is outside"},
        BadConfig{"[device 1]\nformat = 8X1\n",
                  "line.ini:2: key 'format': '8X1' is not a character format"}));

TEST(SimIni, UnreadableFileNamesThePath) {
    BusConfig config;
    std::string error;
    EXPECT_FALSE(LoadSimConfig("/nonexistent/line.ini", &config, &error));
    EXPECT_EQ(error.rfind("/nonexistent/line.ini: cannot read:", 0), 0u) << error;
}

TEST(SimIni, OnlyARegularFileIsAConfig) {
    char pattern[] = "/tmp/simini-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string fifo = dir + "/line.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir + "/line.ini";
    ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
    struct Case {
        std::string path;
        const char* kind;
    };
    for (const Case& c : {Case{dir, "a folder"}, Case{link, "a folder"}, Case{fifo, "a FIFO"},
                          Case{"/dev/null", "a character device"}}) {
        BusConfig config;
        config.baud = 1234;
        std::string error;
        EXPECT_FALSE(LoadSimConfig(c.path, &config, &error)) << c.path;
        EXPECT_EQ(error, c.path + ": not a regular file (" + c.kind + ")");
        EXPECT_EQ(config.baud, 1234) << "config changed";
    }
    unlink(link.c_str());
    unlink(fifo.c_str());
    rmdir(dir.c_str());
}

TEST(SimIni, BuiltInDemoIsTheShippedFile) {
    std::ifstream file(MBT_SOURCE_DIR "/sim/demo.ini");
    ASSERT_TRUE(file) << "cannot open sim/demo.ini";
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), DemoConfigText());
}

// The demo line: 9600 8N1, register 1000; a good device at 1, one at 2 that
// reports 5, one at 3 needing a correction, one at 4 refusing the number
// request, nothing elsewhere.
TEST(SimIni, DemoLineBehavesAsDescribed) {
    const BusConfig config = DemoConfig();
    EXPECT_EQ(config.baud, 9600);
    EXPECT_EQ(config.bitsPerChar, 10);
    EXPECT_EQ(config.addressRegister, 1000);
    DeviceBus bus(config);
    auto ask = [&](uint8_t address, const std::vector<uint8_t>& pdu) {
        const std::vector<uint8_t> frame = MakeFrame(address, pdu);
        BusReply reply = bus.Handle(frame.data(), frame.size());
        return reply.pieces.empty() ? std::vector<uint8_t>{} : reply.pieces[0].bytes;
    };
    EXPECT_EQ(ask(1, ReadPdu(1000, 1)), MakeFrame(1, ReadAnswer({1})));
    EXPECT_EQ(ask(1, ReadPdu(1150, 11)), MakeFrame(1, ReadAnswer(std::vector<uint16_t>(11))));
    EXPECT_EQ(ask(2, ReadPdu(1000, 1)), MakeFrame(2, ReadAnswer({5})));
    EXPECT_EQ(ask(3, ReadPdu(1000, 1)), MakeFrame(3, ReadAnswer({3})));
    const std::vector<uint8_t> status3 = ask(3, ReadPdu(1150, 11));
    ASSERT_EQ(status3.size(), 3u + 22u + 2u);
    EXPECT_TRUE(status3[5] != 0 || status3[6] != 0) << "register 1151 of device 3 is zero";
    EXPECT_EQ(ask(4, ReadPdu(1000, 1)).at(1), 0x83);
    for (int address = 5; address <= 255; ++address) {
        EXPECT_TRUE(ask(static_cast<uint8_t>(address), ReadPdu(1000, 1)).empty()) << address;
    }
}

}  // namespace

namespace {

// The example of docs/mbsim.md must stay a config that mbsim accepts.
TEST(SimIni, DocumentedExampleParses) {
    std::ifstream file(MBT_SOURCE_DIR "/docs/mbsim.md");
    ASSERT_TRUE(file) << "cannot open docs/mbsim.md";
    std::ostringstream text;
    text << file.rdbuf();
    const std::string doc = text.str();
    const auto section = doc.find("### Example");
    ASSERT_NE(section, std::string::npos);
    const auto begin = doc.find("```ini\n", section);
    ASSERT_NE(begin, std::string::npos);
    const auto end = doc.find("```", begin + 7);
    ASSERT_NE(end, std::string::npos);

    BusConfig config;
    std::string error;
    ASSERT_TRUE(ParseSimConfig(doc.substr(begin + 7, end - begin - 7), "example", &config, &error))
        << error;
    EXPECT_EQ(config.devices.size(), 2u);
}

}  // namespace
