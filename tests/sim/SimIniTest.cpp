// The simulator's config file: every key, the errors it names, the demo line.
#include "sim/SimIni.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "SimFrames.h"
#include "sim/DeviceBus.h"

namespace {

// Sets every key to something recognisable and compares the device as a whole record, so a key
// that lands in the wrong field fails as surely as one that is lost. The text also mixes the
// accepted spellings: commas or spaces between items, decimal or hex numbers, yes/no or on/off,
// and comments after a value.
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
    // One start bit, eight data bits, one parity bit and one stop bit.
    EXPECT_EQ(config.bitsPerChar, 11);
    EXPECT_EQ(config.format, (CharFormat{8, 'E', 1}));
    // No key sets this directly. It follows from the bus section giving its own baud and format.
    EXPECT_TRUE(config.checkLine);
    EXPECT_TRUE(config.pacing);
    EXPECT_TRUE(config.echo);
    EXPECT_EQ(config.addressRegister, 16);
    // 2.5 is exact in binary, so plain equality will do.
    EXPECT_EQ(config.frameGapMs, 2.5);
    ASSERT_EQ(config.devices.size(), 2u);

    // Built from a default record, so fields not set here also check that the parser leaves them
    // at their defaults.
    DeviceConfig plc;
    plc.name = "plc";
    plc.address = 12;
    plc.factoryAddress = 1;
    // The key gives three values and the semicolon ends the list. The rest of the eleven status
    // registers are filled with zeros.
    plc.status = {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0};
    // A single number becomes a range that starts and ends at it.
    plc.registers = {{0, 9}, {2000, 2000}};
    plc.values = {{3, 7}, {2000, 0xBEEF}};
    DeviceFaults& f = plc.faults;
    f.reports = 13;
    f.numberException = 2;
    f.statusException = 3;
    f.writeException = 4;
    // The names after faults_on are joined into one mask, one bit for each kind of request.
    f.answerFaultsOn = kNumberRequest | kWriteRequest;
    f.badCrc = true;
    f.wrongAddress = 0;
    f.truncateTo = 4;
    f.delayMs = 600;
    f.splitGapMs = 20;
    f.noise = {0x00, 0xFF, 0x7E};
    plc.baud = 4800;
    // The lower-case parity letter in the text, 7o2, is stored in upper case.
    plc.format = CharFormat{7, 'O', 2};
    EXPECT_EQ(config.devices[0], plc);

    // A numeric section name is the address, and the factory address by default.
    EXPECT_EQ(config.devices[1].address, 200);
    EXPECT_EQ(config.devices[1].factoryAddress, 200);
    // A section with no keys at all is valid and gives a device without faults.
    EXPECT_EQ(config.devices[1].faults, DeviceFaults{});
}

// Every key of a device's map and values, as the config record holds them.
TEST(SimIni, ReadsEveryMapKey) {
    // Covers the four tables, their read-only ranges and each typed value key. Fixed values end up
    // as single registers or bits, while waves such as counter and ramp become entries of the live
    // list, so a value is found in one place or the other.
    const std::string text =
        "[device pump]\n"
        "address = 5\n"
        "holding = 0-9, 2000\n"
        "registers = 20-21        ; the old name of holding\n"
        "holding_ro = 100-101\n"
        "input = 0-19\n"
        "coils = 0-15\n"
        "coils_ro = 16-19\n"
        "discrete = 0-7\n"
        "values = 20:0xBEEF\n"
        "holding_values = 0:-1 100:7\n"
        "holding_u32 = 2:70000\n"
        "holding_u64 = 4:-2\n"
        "holding_f32 = 8:1.5\n"
        "input_values = 0:counter(5, -1, 500ms)\n"
        "input_u32 = 2:ramp(0, 1000, 2min)\n"
        "input_f32 = 4:sine(21.5, 0.5, 60s), 6:21.5\n"
        "input_u64 = 8:random(0, 10, 1h)\n"
        "input_f64 = 12:-2.0\n"
        "input_text = 16:\"AB;C\" ; a comment\n"
        "coil_values = 0:1, 1:counter(0, 1, 1s)\n"
        "discrete_values = 7:random(0, 1, 2.5s)\n"
        "functions = 1 3 4 6 16\n"
        "register_writes = 6\n";
    BusConfig config;
    std::string error;
    ASSERT_TRUE(ParseSimConfig(text, "t.ini", &config, &error)) << error;
    ASSERT_EQ(config.devices.size(), 1u);

    DeviceConfig pump;
    pump.name = "pump";
    pump.address = pump.factoryAddress = 5;
    // The keys holding and registers fill the same list, in the order they stand in the text.
    pump.registers = {{0, 9}, {2000, 2000}, {20, 21}};
    pump.readOnlyRegisters = {{100, 101}};
    pump.inputRegisters = {{0, 19}};
    pump.coils = {{0, 15}};
    pump.readOnlyCoils = {{16, 19}};
    pump.discreteInputs = {{0, 7}};
    // Signed and wide values are already split into registers here, high word first. -1 is 0xFFFF;
    // 70000 is 0x00011170 and gives 0x0001 and 0x1170 at 2 and 3; the 64-bit -2 takes 4 to 7; the
    // float 1.5 is 0x3FC00000, at 8 and 9.
    pump.values = {{20, 0xBEEF}, {0, 0xFFFF}, {100, 7},    {2, 0x0001}, {3, 0x1170}, {4, 0xFFFF},
                   {5, 0xFFFF},  {6, 0xFFFF}, {7, 0xFFFE}, {8, 0x3FC0}, {9, 0}};
    // The float 21.5 is 0x41AC0000 and the double -2.0 has 0xC000 in its first register and zeros
    // in the other three. The text puts two characters in each register, and the semicolon within
    // the quotes, 0x3B, belongs to it and does not begin a comment.
    pump.inputValues = {{6, 0x41AC}, {7, 0},  {12, 0xC000}, {13, 0},
                        {14, 0},     {15, 0}, {16, 0x4142}, {17, 0x3B43}};
    // Coil 1 is missing here because its value is a counter, found in the live list below.
    pump.coilValues = {{0, 1}};
    // Takes every field of a live value in order, so that no entry below can leave one at its
    // default unnoticed.
    auto live = [](SimTable table, uint16_t first, SimValueType type, SimWave wave, double a,
                   double b, uint64_t start, uint64_t step, int64_t periodMs) {
        return LiveValue{table, first, type, wave, a, b, start, step, periodMs};
    };
    const SimTable input = SimTable::stInputRegisters;
    // Entries stand in the order of the text, with periods in milliseconds: 2min is 120000 and 1h
    // is 3600000. A counter also keeps its start and step as 64-bit integers. The step -1 becomes
    // all ones, and adding that wraps round to one less: 5 + ~0 is 4. The other waves leave both
    // integers at 0.
    pump.live = {
        live(input, 0, SimValueType::vtU16, SimWave::wvCounter, 5, -1, 5, ~uint64_t{0}, 500),
        live(input, 2, SimValueType::vtU32, SimWave::wvRamp, 0, 1000, 0, 0, 120000),
        live(input, 4, SimValueType::vtF32, SimWave::wvSine, 21.5, 0.5, 0, 0, 60000),
        live(input, 8, SimValueType::vtU64, SimWave::wvRandom, 0, 10, 0, 0, 3600000),
        live(SimTable::stCoils, 1, SimValueType::vtBit, SimWave::wvCounter, 0, 1, 0, 1, 1000),
        live(SimTable::stDiscreteInputs, 7, SimValueType::vtBit, SimWave::wvRandom, 0, 1, 0, 0,
             2500)};
    // Function 16 is in the list of the text, but register_writes = 6 takes it out again.
    pump.functions = FunctionBit(1) | FunctionBit(3) | FunctionBit(4) | FunctionBit(6);
    EXPECT_EQ(config.devices[0], pump);
}

// How typed values lie in the registers a master reads.
TEST(SimIni, TypedValuesLieBigEndian) {
    // One config line, a request for the registers or bits it fills, and the expected answer PDU.
    struct Case {
        const char* line;
        std::vector<uint8_t> request;
        std::vector<uint8_t> answer;
    };
    // ReadAnswer writes function 3 at the front. Input registers are read with function 4 and have
    // the same layout otherwise, so replacing the first byte is enough.
    auto registers = [](uint8_t function, const std::vector<uint16_t>& words) {
        std::vector<uint8_t> answer = ReadAnswer(words);
        answer[0] = function;
        return answer;
    };
    // Values go out high word first, each word high byte first: 305419896 is 0x12345678 and reads
    // as 0x1234, 0x5678. PUMP-01 has seven characters, so its fourth register is 0x3100, the last
    // byte filled with zero; the fifth was never set and reads 0. Bits are packed from the lowest
    // up: coils 0 and 2 give 0x05, and coil 9 is bit 1 of the second byte, 0x02.
    const Case cases[] = {
        {"holding_values = 0:0xBEEF, 1:-32768", ReadPdu(0, 2), registers(3, {0xBEEF, 0x8000})},
        {"holding_u32 = 0:305419896", ReadPdu(0, 2), registers(3, {0x1234, 0x5678})},
        {"holding_u32 = 0:-2", ReadPdu(0, 2), registers(3, {0xFFFF, 0xFFFE})},
        {"input_u32 = 0:0xDEADBEEF", Pdu(4, 0, 2), registers(4, {0xDEAD, 0xBEEF})},
        {"input_u64 = 0:0x0102030405060708", Pdu(4, 0, 4),
         registers(4, {0x0102, 0x0304, 0x0506, 0x0708})},
        {"input_u64 = 0:18446744073709551615", Pdu(4, 0, 4),
         registers(4, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})},
        {"input_f32 = 0:21.5", Pdu(4, 0, 2), registers(4, {0x41AC, 0x0000})},
        {"input_f32 = 0:0.1", Pdu(4, 0, 2), registers(4, {0x3DCC, 0xCCCD})},
        {"holding_f32 = 0:-1.5", ReadPdu(0, 2), registers(3, {0xBFC0, 0x0000})},
        {"input_f64 = 0:1", Pdu(4, 0, 4), registers(4, {0x3FF0, 0, 0, 0})},
        {"input_text = 0:\"PUMP-01\"", Pdu(4, 0, 5),
         registers(4, {0x5055, 0x4D50, 0x2D30, 0x3100, 0})},
        {"holding_text = 0:\"AB; #C\"  # not a comment within the quotes", ReadPdu(0, 3),
         registers(3, {0x4142, 0x3B20, 0x2343})},
        {"coil_values = 0:1, 2:1, 9:1", Pdu(1, 0, 10), {1, 2, 0x05, 0x02}},
        {"discrete_values = 7:1", Pdu(2, 0, 8), {2, 1, 0x80}},
    };
    for (const Case& c : cases) {
        // Maps 0 to 9 of all four tables, so each line can be tried without being refused for an
        // address outside the map.
        const std::string text = std::string("[device 1]\nholding = 0-9\ninput = 0-9\n") +
                                 "coils = 0-9\ndiscrete = 0-9\n" + c.line + "\n";
        BusConfig config;
        std::string error;
        ASSERT_TRUE(ParseSimConfig(text, "t.ini", &config, &error)) << error;
        // Goes through the bus rather than the parsed record, so the whole way from text to the
        // bytes a master sees is checked.
        DeviceBus bus(config);
        const std::vector<uint8_t> frame = MakeFrame(1, c.request);
        const BusReply reply = bus.Handle(frame.data(), frame.size());
        ASSERT_EQ(reply.pieces.size(), 1u) << c.line;
        EXPECT_EQ(reply.pieces[0].bytes, MakeFrame(1, c.answer)) << c.line;
    }
}

// The identification keys: texts bare or in double quotes, the server id
// as hex bytes.
TEST(SimIni, ReadsIdentificationKeys) {
    // A bare text ends where a blank and a semicolon begin a comment, yet the # inside the URL
    // stays, as no blank comes before it. Quotes keep semicolons, # and the blanks at either end.
    // An empty quoted text is a valid object of length 0, not a missing one.
    const std::string text =
        "[device 1]\n"
        "vendor = Example Co ; a comment\n"
        "product_code = \"EX-1; #2\"\n"
        "revision = 2.0\n"
        "vendor_url = http://ex.example/#top\n"
        "product_name = \" padded \"\n"
        "model_name = \"\"\n"
        "application_name = Line 3\n"
        "server_id = 50 03 ff\n"
        "run_indicator = off\n"
        "server_id_text = CP-1450\n"
        "[device 2]\n"
        "server_id = 0A\n"
        "[device 3]\n";
    BusConfig config;
    std::string error;
    ASSERT_TRUE(ParseSimConfig(text, "t.ini", &config, &error)) << error;
    ASSERT_EQ(config.devices.size(), 3u);
    EXPECT_EQ(config.devices[0].identification,
              (std::map<uint8_t, std::string>{{0, "Example Co"},
                                              {1, "EX-1; #2"},
                                              {2, "2.0"},
                                              {3, "http://ex.example/#top"},
                                              {4, " padded "},
                                              {5, ""},
                                              {6, "Line 3"}}));
    EXPECT_EQ(config.devices[0].serverId, (ServerIdReport{{0x50, 0x03, 0xFF}, false, "CP-1450"}));
    EXPECT_TRUE(config.devices[1].identification.empty());
    // Without a run_indicator key the device reports itself as running, and without server_id_text
    // the additional data is empty.
    EXPECT_EQ(config.devices[1].serverId, (ServerIdReport{{0x0A}, true, ""}));
    // The third device has no keys, so it has neither objects nor a report. An absent report is
    // nullopt, which differs from one with empty fields.
    EXPECT_TRUE(config.devices[2].identification.empty());
    EXPECT_EQ(config.devices[2].serverId, std::nullopt);
}

// The functions key lists what a device serves, and register_writes and coil_writes then narrow
// the writes.
TEST(SimIni, FunctionsTheConfigGives) {
    struct Case {
        const char* keys;
        uint32_t functions;
    };
    // A writes key removes the one of its pair that it does not name and never adds any. So
    // register_writes = 6 takes 16 away from the full set, and in the last case, where functions
    // gives 3 and 16, it leaves 3 alone: 16 is removed and 6 was not there to keep.
    const Case cases[] = {
        {"", kAllFunctions},
        {"functions = 3, 4, 6\n", FunctionBit(3) | FunctionBit(4) | FunctionBit(6)},
        {"register_writes = 6\n", kAllFunctions & ~FunctionBit(16)},
        {"register_writes = 16\n", kAllFunctions & ~FunctionBit(6)},
        {"coil_writes = 15\n", kAllFunctions & ~FunctionBit(5)},
        {"register_writes = 6, 16\ncoil_writes = 5 15\n", kAllFunctions},
        {"functions = 3 16\nregister_writes = 6\n", FunctionBit(3)},
    };
    for (const Case& c : cases) {
        BusConfig config;
        std::string error;
        ASSERT_TRUE(ParseSimConfig(std::string("[device 1]\n") + c.keys, "t.ini", &config, &error))
            << error;
        EXPECT_EQ(config.devices.at(0).functions, c.functions) << c.keys;
    }
}

// The gap that ends a frame is 3.5 characters long unless frame_gap_ms sets it.
TEST(SimIni, DefaultsGiveT35AtTheBaudRate) {
    BusConfig config;
    std::string error;
    ASSERT_TRUE(ParseSimConfig("[bus]\nbaud = 9600\n", "t.ini", &config, &error)) << error;
    EXPECT_EQ(config.addressRegister, 1000);
    EXPECT_FALSE(config.pacing);
    EXPECT_FALSE(config.echo);
    // With the default format a character is 10 bits, so the gap at 9600 baud is 35 bits or about
    // 3.646 ms. The division is not exact in binary, hence the tolerance.
    EXPECT_NEAR(config.FrameGapMs(), 3.5 * 10 * 1000 / 9600.0, 1e-9);
    ASSERT_TRUE(ParseSimConfig("[bus]\nbaud = 115200\n", "t.ini", &config, &error)) << error;
    // At high speeds the gap is the fixed 1.75 ms of the Modbus serial line standard. The formula
    // would give about 0.3 ms at 115200 baud.
    EXPECT_DOUBLE_EQ(config.FrameGapMs(), 1.75);
}

// Devices hear only a master at their settings where the config gives
// settings: their own, or the bus's. A line without any keeps hearing every
// master, as configs written before the keys existed expect.
TEST(SimIni, DevicesListenAtTheSettingsTheConfigGives) {
    // What the config text must lead to: whether the bus itself has settings, and at which
    // settings device 1 listens. nullopt there means that it hears a master at any settings.
    struct Case {
        const char* text;
        bool checkLine;
        std::optional<DeviceLine> device1;
    };
    // A baud or format key in the bus section sets checkLine, while pacing does not. A device's
    // own key leaves checkLine alone but still gives that device settings to listen at. What is
    // not given is filled in from the bus and then from the default 9600 8N1: in the last case the
    // device takes 19200 from the bus and keeps its own 8O2.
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
        // The same answer is asked of the config and of a running bus, so the two cannot drift
        // apart.
        EXPECT_EQ(ListeningLine(config, config.devices.at(0)), c.device1) << c.text;
        EXPECT_EQ(DeviceBus(config).Snapshot().at(0).ListensAt(), c.device1) << c.text;
    }
}

// A faulty config and how its error must begin. Line numbers in the messages count from 1.
struct BadConfig {
    const char* text;
    const char* message;  // expected start of the error
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const BadConfig& c, std::ostream* os) { *os << c.message; }

// Empty, as it only carries the parameter; the test parses into a config of its own.
class SimIniErrors : public ::testing::TestWithParam<BadConfig> {};

TEST_P(SimIniErrors, NameLineAndKey) {
    BusConfig config;
    // Not a default value, so a parser that writes results before the whole text is accepted gives
    // itself away.
    config.baud = 1234;
    std::string error;
    EXPECT_FALSE(ParseSimConfig(GetParam().text, "line.ini", &config, &error));
    EXPECT_EQ(error.rfind(GetParam().message, 0), 0u) << error;
    EXPECT_EQ(config.baud, 1234) << "config changed by a failed parse";
}

// Errors that come from two keys together point at the key that cannot hold: discrete_values is
// named although the range it misses comes a line later. Several cases sit one past a limit:
// 18446744073709551616 is 2 to the 64th, a 32-bit value at 9 also needs register 10, and one at
// 65535 would need 65536. The sine around 100 with amplitude 65500 would fall to -65400, below the
// -32768 a register can hold. Messages are compared as prefixes, so a short expectation leaves the
// rest of the wording free.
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
                  "line.ini:2: key 'format': '8X1' is not a character format"},
        // Maps and values.
        BadConfig{"[device 1]\ninput = 5-1\n",
                  "line.ini:2: key 'input': range '5-1' runs backwards"},
        BadConfig{"[device 1]\ncoils =\n", "line.ini:2: key 'coils': no coil given"},
        BadConfig{"[device 1]\ninput_values = 3:1\n",
                  "line.ini:2: key 'input_values': register 3 of device '1' is not in its map; "
                  "add it to input"},
        BadConfig{"[device 1]\nholding = 0-9\nholding_u32 = 9:1\n",
                  "line.ini:3: key 'holding_u32': register 10 of device '1' is not in its map; "
                  "add it to holding"},
        BadConfig{"[device 1]\ndiscrete_values = 0:1\ndiscrete = 1-7\n",
                  "line.ini:2: key 'discrete_values': discrete input 0 of device '1' is not in "
                  "its map; add it to discrete"},
        BadConfig{"[device 1]\ncoils = 0-7\ncoil_values = 1:2\n",
                  "line.ini:3: key 'coil_values': '2' is outside 0..1"},
        BadConfig{"[device 1]\nholding = 0-9\nholding_values = 0:70000\n",
                  "line.ini:3: key 'holding_values': '70000' is outside -32768..65535"},
        BadConfig{"[device 1]\ninput_u32 = 0:-2147483649\n",
                  "line.ini:2: key 'input_u32': '-2147483649' is outside -2147483648..4294967295"},
        BadConfig{"[device 1]\ninput_u64 = 0:18446744073709551616\n",
                  "line.ini:2: key 'input_u64': '18446744073709551616' is outside"},
        BadConfig{"[device 1]\ninput_values = 0:1.5\n",
                  "line.ini:2: key 'input_values': '1.5' is not an integer"},
        BadConfig{"[device 1]\ninput_f32 = 0:abc\n",
                  "line.ini:2: key 'input_f32': 'abc' is not a number"},
        BadConfig{"[device 1]\ninput_f32 = 0:1e39\n",
                  "line.ini:2: key 'input_f32': '1e39' is outside the range of a 32-bit float"},
        BadConfig{"[device 1]\ninput_f64 = 0:nan\n",
                  "line.ini:2: key 'input_f64': 'nan' is not a number"},
        BadConfig{"[device 1]\ninput_values = 7\n",
                  "line.ini:2: key 'input_values': '7' is not register:value"},
        BadConfig{"[device 1]\ncoil_values = 7\n",
                  "line.ini:2: key 'coil_values': '7' is not address:value"},
        BadConfig{"[device 1]\ninput_f32 = 0:sine(21.5, 0.5)\n",
                  "line.ini:2: key 'input_f32': sine takes mean, amplitude, period"},
        BadConfig{"[device 1]\ninput_values = 0:sine(0, 1, 60)\n",
                  "line.ini:2: key 'input_values': '60' is not a period"},
        BadConfig{"[device 1]\ninput_values = 0:counter(0, 1, 0ms)\n",
                  "line.ini:2: key 'input_values': '0ms' is not a period"},
        BadConfig{"[device 1]\ninput_values = 0:square(0, 1, 1s)\n",
                  "line.ini:2: key 'input_values': 'square' is not one of counter, ramp, sine, "
                  "random"},
        BadConfig{"[device 1]\ninput_values = 0:random(5, 1, 1s)\n",
                  "line.ini:2: key 'input_values': random needs min <= max"},
        BadConfig{"[device 1]\ninput_values = 0:sine(100, 65500, 1s)\n",
                  "line.ini:2: key 'input_values': the sine's lowest value is outside"},
        BadConfig{"[device 1]\ninput_values = 0:ramp(0, 70000, 1s)\n",
                  "line.ini:2: key 'input_values': '70000' is outside"},
        BadConfig{"[device 1]\ninput_values = 0:counter(0, 1, 1s\n",
                  "line.ini:2: key 'input_values': '(' lacks its ')'"},
        BadConfig{"[device 1]\ncoil_values = 0:sine(0, 1, 1s)\n",
                  "line.ini:2: key 'coil_values': a bit is 0 or 1"},
        BadConfig{"[device 1]\ncoil_values = 0:counter(2, 1, 1s)\n",
                  "line.ini:2: key 'coil_values': '2' is outside 0..1"},
        BadConfig{"[device 1]\ninput_text = 0:PUMP\n",
                  "line.ini:2: key 'input_text': 'PUMP' is not a text in double quotes"},
        BadConfig{"[device 1]\ninput_text = 0:\"PUMP\n",
                  "line.ini:2: key 'input_text': a text lacks its closing '\"'"},
        BadConfig{"[device 1]\ninput_text = 0:\"Gr\xC3\xBC\xC3\x9F\"\n",
                  "line.ini:2: key 'input_text':"},
        BadConfig{"[device 1]\ninput = 0-9\ninput_values = 1:1\ninput_u32 = 0:5\n",
                  "line.ini:4: key 'input_u32': register 1 already has a value (key "
                  "'input_values', line 3)"},
        BadConfig{"[device 1]\ninput_u32 = 65535:1\n",
                  "line.ini:2: key 'input_u32': the value at 65535 runs past 65535"},
        BadConfig{"[device 1]\nholding = 0-9\nholding_ro = 9-10\n",
                  "line.ini:3: key 'holding_ro': register 9 is writable too"},
        BadConfig{"[device 1]\nholding_ro = 1160-1170\n",
                  "line.ini:2: key 'holding_ro': register 1160 is writable too"},
        BadConfig{"[device 1]\ncoils_ro = 3\ncoils = 0-7\n",
                  "line.ini:2: key 'coils_ro': coil 3 is writable too"},
        BadConfig{"[device 1]\nvalues = 1151:counter(0, 1, 1s)\n",
                  "line.ini:2: key 'values': register 1151 is the address register, the one "
                  "after it or in the status block"},
        BadConfig{"[device 1]\nfunctions = 3, 7\n",
                  "line.ini:2: key 'functions': '7' is not one of the functions 1, 2, 3, 4, 5, 6, "
                  "15, 16"},
        BadConfig{"[device 1]\nregister_writes = 5\n",
                  "line.ini:2: key 'register_writes': '5' is not 6 or 16"},
        BadConfig{"[device 1]\ncoil_writes = 16\n",
                  "line.ini:2: key 'coil_writes': '16' is not 5 or 15"},
        BadConfig{"[device 1]\nfunctions =\n", "line.ini:2: key 'functions': no function given"},
        // Identification.
        BadConfig{"[device 1]\nmodel_name = M\nvendor = V\nproduct_code = P\n",
                  "line.ini:2: key 'model_name': function 43 needs vendor, product_code and "
                  "revision; 'revision' is missing"},
        BadConfig{"[device 1]\nvendor =\n", "line.ini:2: key 'vendor': no text given"},
        BadConfig{"[device 1]\nvendor = \"V\n",
                  "line.ini:2: key 'vendor': a text lacks its closing '\"'"},
        BadConfig{"[device 1]\nproduct_name = Gr\xC3\xBCn\n",
                  "line.ini:2: key 'product_name': a text holds printable ASCII characters only"},
        BadConfig{"[device 1]\nvendor_url = "
                  "http://example.com/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                  "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                  "aaaaa\n",
                  "line.ini:2: key 'vendor_url': the text has 245 characters; at most 244 fit"},
        BadConfig{"[device 1]\nserver_id =\n", "line.ini:2: key 'server_id': no byte given"},
        BadConfig{"[device 1]\nserver_id = 0x50\n",
                  "line.ini:2: key 'server_id': '0x50' is not one hex byte"},
        BadConfig{"[device 1]\nrun_indicator = on\n",
                  "line.ini:2: key 'run_indicator': needs server_id, which function 17 reports "
                  "first"},
        BadConfig{"[device 1]\nserver_id_text = CP\nrun_indicator = on\n",
                  "line.ini:2: key 'server_id_text': needs server_id"},
        BadConfig{"[device 1]\nrun_indicator = maybe\n",
                  "line.ini:2: key 'run_indicator': 'maybe' is not yes/no"}));

TEST(SimIni, BuiltInDemoIsTheShippedFile) {
    // MBT_SOURCE_DIR has to be a string literal, since the compiler joins it with the path behind
    // it.
    std::ifstream file(MBT_SOURCE_DIR "/sim/demo.ini");
    ASSERT_TRUE(file) << "cannot open sim/demo.ini";
    std::ostringstream text;
    text << file.rdbuf();
    // Compared byte for byte, so comments and line ends count as well as keys.
    EXPECT_EQ(text.str(), DemoConfigText());
}

// The demo line: 9600 8N1, register 1000; a good device at 1, one at 2 that
// reports 5, one at 3 needing a correction, one at 4 refusing the number
// request, nothing elsewhere.
TEST(SimIni, DemoLineBehavesAsDescribed) {
    // Checks the address register at 1000 and the status block on each demo device, then that all
    // other addresses stay silent.
    const BusConfig config = DemoConfig();
    EXPECT_EQ(config.baud, 9600);
    EXPECT_EQ(config.bitsPerChar, 10);
    EXPECT_EQ(config.addressRegister, 1000);
    DeviceBus bus(config);
    // Returns the first piece of the reply, which is the whole answer when it is not split, or an
    // empty vector when nothing answers.
    auto ask = [&](uint8_t address, const std::vector<uint8_t>& pdu) {
        const std::vector<uint8_t> frame = MakeFrame(address, pdu);
        BusReply reply = bus.Handle(frame.data(), frame.size());
        return reply.pieces.empty() ? std::vector<uint8_t>{} : reply.pieces[0].bytes;
    };
    EXPECT_EQ(ask(1, ReadPdu(1000, 1)), MakeFrame(1, ReadAnswer({1})));
    // Eleven registers, all zero: a device with nothing to complain of.
    EXPECT_EQ(ask(1, ReadPdu(1150, 11)), MakeFrame(1, ReadAnswer(std::vector<uint16_t>(11))));
    EXPECT_EQ(ask(2, ReadPdu(1000, 1)), MakeFrame(2, ReadAnswer({5})));
    EXPECT_EQ(ask(3, ReadPdu(1000, 1)), MakeFrame(3, ReadAnswer({3})));
    const std::vector<uint8_t> status3 = ask(3, ReadPdu(1150, 11));
    // Address, function and byte count, then eleven registers of two bytes, then the CRC. The size
    // must hold before single bytes are read.
    ASSERT_EQ(status3.size(), 3u + 22u + 2u);
    // Register 1150 is in bytes 3 and 4, so 1151 is in bytes 5 and 6.
    EXPECT_TRUE(status3[5] != 0 || status3[6] != 0) << "register 1151 of device 3 is zero";
    // 0x83 is function 3 with the exception bit set. The at() throws if no answer came, so silence
    // fails the test without reading past the end.
    EXPECT_EQ(ask(4, ReadPdu(1000, 1)).at(1), 0x83);
    // The counter is an int because a uint8_t could never exceed 255, and the loop would not end.
    for (int address = 5; address <= 255; ++address) {
        EXPECT_TRUE(ask(static_cast<uint8_t>(address), ReadPdu(1000, 1)).empty()) << address;
    }
}

// The demo line's maps: what a master reads and may write, at a time the
// test sets on the line's clock.
TEST(SimIni, DemoDevicesHaveMapsToLookInto) {
    DeviceBus bus(DemoConfig());
    std::chrono::milliseconds now{15000};  // a quarter of the thermostat's minute
    // The clock holds a reference to now, so later assignments to it move the line's time with no
    // further call.
    bus.SetClock([&now] { return now; });
    auto ask = [&](uint8_t address, const std::vector<uint8_t>& pdu) {
        const std::vector<uint8_t> frame = MakeFrame(address, pdu);
        const BusReply reply = bus.Handle(frame.data(), frame.size());
        return reply.pieces.empty() ? std::vector<uint8_t>{} : reply.pieces[0].bytes;
    };
    // Like the answer of a read by function 3, but with the given function in front, and framed
    // for the given address.
    auto registers = [](uint8_t address, uint8_t function, const std::vector<uint16_t>& words) {
        std::vector<uint8_t> pdu = ReadAnswer(words);
        pdu[0] = function;
        return MakeFrame(address, pdu);
    };
    // Copies the float's bits, since a cast would convert the value instead, and puts the high
    // word first: 22.0 is 0x41B00000 and gives 0x41B0, 0x0000.
    auto floatWords = [](float value) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return std::vector<uint16_t>{static_cast<uint16_t>(bits >> 16),
                                     static_cast<uint16_t>(bits)};
    };

    // 1, the thermostat: temperature, operating hours, uptime, name; settings.
    EXPECT_EQ(ask(1, Pdu(4, 0, 2)), registers(1, 4, floatWords(22.0f)));
    // Two 32-bit values in one read: 12345 operating hours, then an uptime of 15, the seconds on
    // the test's clock.
    EXPECT_EQ(ask(1, Pdu(4, 2, 4)), registers(1, 4, {0, 12345, 0, 15}));
    EXPECT_EQ(ask(1, Pdu(4, 8, 5)),
              registers(1, 4, {0x524F, 0x4F4D, 0x2D54, 0x482D, 0x3031}));  // ROOM-TH-01
    // The last two registers are the float 0.5, 0x3F000000.
    EXPECT_EQ(ask(1, ReadPdu(0, 4)), registers(1, 3, {215, 1, 0x3F00, 0}));
    EXPECT_EQ(ask(1, ReadPdu(100, 2)), registers(1, 3, {0x0102, 7}));
    // 0x90 is function 16 with the exception bit set, and code 2 refuses the address: the register
    // can be read but not written.
    EXPECT_EQ(ask(1, WritePdu(100, {0})), MakeFrame(1, {0x90, 2})) << "firmware is read-only";
    EXPECT_EQ(ask(1, Pdu(1, 0, 8)), MakeFrame(1, {1, 1, 0x01}));
    EXPECT_EQ(ask(1, Pdu(2, 0, 1)), MakeFrame(1, {2, 1, 0x01}));
    // It writes registers with function 16 only.
    EXPECT_EQ(ask(1, Pdu(6, 0, 220)), MakeFrame(1, {0x86, 1}));
    // Function 16 answers with the first register and the count, not with the values.
    EXPECT_EQ(ask(1, WritePdu(0, {220})), MakeFrame(1, WriteEcho(0, 1)));

    // 2, the flow meter: a ramp halfway up, a volume counted since the start.
    EXPECT_EQ(ask(2, Pdu(4, 0, 2)), registers(2, 4, floatWords(25.0f)));
    // The four registers are one 64-bit number: 0x000F42A9 is 1000105.
    EXPECT_EQ(ask(2, Pdu(4, 2, 4)), registers(2, 4, {0, 0, 0x000F, 0x42A9}));  // 1000105

    // 3, the pump: a read-only coil, an alarm lamp that blinks.
    EXPECT_EQ(ask(3, Pdu(5, 4, 0x0000)), MakeFrame(3, {0x85, 2}));
    // The time goes back from 15 s to 2 s here, which works as long as live values are worked out
    // from the time given and not added up from call to call.
    now = std::chrono::milliseconds(2000);
    // 0x05 has inputs 0 and 2 on. Two seconds later 0x01 leaves input 0, so input 2 is the one
    // that blinks.
    EXPECT_EQ(ask(3, Pdu(2, 0, 4)), MakeFrame(3, {2, 1, 0x05}));
    now = std::chrono::milliseconds(4000);
    EXPECT_EQ(ask(3, Pdu(2, 0, 4)), MakeFrame(3, {2, 1, 0x01}));

    // 4, the valve: single writes only, the address change by function 6 too.
    EXPECT_EQ(ask(4, WritePdu(0, {10})), MakeFrame(4, {0x90, 1}));
    // 0x8F is function 15 refused with code 1, function not supported.
    EXPECT_EQ(ask(4, WriteCoilsPdu(0, 1, {1})), MakeFrame(4, {0x8F, 1}));
    // 0xFF00 is how function 5 says on, and the answer to a single write repeats the request.
    EXPECT_EQ(ask(4, Pdu(5, 0, 0xFF00)), MakeFrame(4, Pdu(5, 0, 0xFF00)));
    EXPECT_EQ(ask(4, Pdu(6, 0, 10)), MakeFrame(4, Pdu(6, 0, 10)));
    // Moves the device from address 4 to 14. The answer still comes from 4, the address the
    // request was sent to.
    EXPECT_EQ(ask(4, Pdu(6, 1000, 14)), MakeFrame(4, Pdu(6, 1000, 14)));
    // Reads back at the new address the 10 written before the move, so both writes must have taken
    // hold. This has to come last, as address 4 has no device from then on.
    EXPECT_EQ(ask(14, ReadPdu(0, 1)), registers(14, 3, {10}));
}

// What the demo line's devices tell of themselves: 1 and 2 by functions 43
// and 17 (2 more than fits one answer, its run indicator off), 3 by function
// 17 only, 4 by neither.
TEST(SimIni, DemoDevicesTellWhoTheyAre) {
    DeviceBus bus(DemoConfig());
    auto ask = [&](uint8_t address, const std::vector<uint8_t>& pdu) {
        const std::vector<uint8_t> frame = MakeFrame(address, pdu);
        const BusReply reply = bus.Handle(frame.data(), frame.size());
        return reply.pieces.empty() ? std::vector<uint8_t>{} : reply.pieces[0].bytes;
    };
    // Takes the bytes by value and returns them with one object added, so an answer can be built
    // up step by step. The caller sets the object count in the header.
    auto object = [](std::vector<uint8_t> bytes, uint8_t id, const std::string& text) {
        bytes.push_back(id);
        bytes.push_back(static_cast<uint8_t>(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    auto report = [](std::vector<uint8_t> bytes, const std::string& text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return bytes;
    };
    // The last byte is the object count and must match the three objects added below.
    std::vector<uint8_t> basic1 = {0x2B, 0x0E, 1, 0x82, 0, 0, 3};
    basic1 = object(basic1, 0, "Example Climate");
    basic1 = object(basic1, 1, "RT-01");
    basic1 = object(basic1, 2, "1.2.7");
    EXPECT_EQ(ask(1, {0x2B, 0x0E, 1, 0}), MakeFrame(1, basic1));
    // The byte count 14 is three id bytes, the run indicator 0xFF and the ten characters of the
    // name.
    EXPECT_EQ(ask(1, {0x11}),
              MakeFrame(1, report({0x11, 14, 0x52, 0x54, 0x01, 0xFF}, "ROOM-TH-01")));

    const std::vector<uint8_t> regular2 = ask(2, {0x2B, 0x0E, 2, 0});
    ASSERT_GE(regular2.size(), 8u);
    // After the address and the header come 0xFF for more to follow, 6 as the next object and 6 as
    // the number of objects here, which are 0 to 5.
    EXPECT_EQ(std::vector<uint8_t>(regular2.begin(), regular2.begin() + 8),
              (std::vector<uint8_t>{2, 0x2B, 0x0E, 2, 0x82, 0xFF, 6, 6}))
        << "device 2's objects take two answers, the second from object 6";
    // Index 7 is the object count, so object 6 can be fetched on its own.
    EXPECT_EQ(ask(2, {0x2B, 0x0E, 4, 6}).at(7), 1);
    // Index 7 is the run indicator only while the server id has four bytes, at 3 to 6. An id of
    // another length in the demo moves it.
    EXPECT_EQ(ask(2, {0x11}).at(7), 0x00) << "device 2's run indicator is off";

    EXPECT_EQ(ask(3, {0x2B, 0x0E, 1, 0}), MakeFrame(3, {0xAB, 1}));
    // 27 bytes follow the count: the two id bytes 0x50 and 0x03, the run indicator 0xFF and 24
    // characters of text.
    EXPECT_EQ(ask(3, {0x11}),
              MakeFrame(3, report({0x11, 27, 0x50, 0x03, 0xFF}, "CP-1450 circulation pump")));
    EXPECT_EQ(ask(4, {0x2B, 0x0E, 1, 0}), MakeFrame(4, {0xAB, 1}));
    EXPECT_EQ(ask(4, {0x11}), MakeFrame(4, {0x91, 1}));
}

}  // namespace

namespace {

// The examples of docs/mbsim.md must stay configs that mbsim accepts.
TEST(SimIni, DocumentedExampleParses) {
    std::ifstream file(MBT_SOURCE_DIR "/docs/mbsim.md");
    ASSERT_TRUE(file) << "cannot open docs/mbsim.md";
    std::ostringstream text;
    text << file.rdbuf();
    const std::string doc = text.str();
    // A heading in the document and the number of device sections its example must give.
    struct Example {
        const char* section;
        size_t devices;
    };
    for (const Example& example :
         {Example{"### Example", 2}, Example{"### Values", 1}, Example{"#### Identification", 1}}) {
        // Finds the first place with this text, even inside a deeper heading or a sentence, so an
        // earlier mention in the document would shift the search.
        const auto section = doc.find(example.section);
        ASSERT_NE(section, std::string::npos) << example.section;
        // Takes the first ini block after the heading without regard to where the section ends. If
        // a section lost its example, the next section's block would be parsed instead, and only
        // the device count could tell.
        const auto begin = doc.find("```ini\n", section);
        ASSERT_NE(begin, std::string::npos) << example.section;
        // The opening fence with its line break is 7 characters long. Searching from behind it
        // keeps the opening fence from being taken for the closing one, and the same 7 is cut off
        // the text that is parsed.
        const auto end = doc.find("```", begin + 7);
        ASSERT_NE(end, std::string::npos) << example.section;

        BusConfig config;
        std::string error;
        ASSERT_TRUE(
            ParseSimConfig(doc.substr(begin + 7, end - begin - 7), "example", &config, &error))
            << error;
        EXPECT_EQ(config.devices.size(), example.devices) << example.section;
    }
}

}  // namespace
