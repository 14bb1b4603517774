// mbtester-cli monitor watching mbsim's tap while two masters work the line:
// libmodbus in this process and mbtester-cli scan in a folder of its own.
// The monitor runs in a third folder whose settings.ini maps COM3 to the
// tap; what it decodes is compared with what the masters sent and the
// devices answered: good reads and a write, an exception, a bad CRC, a
// silent device. A monitor's own port named in settings.ini is the one it opens.
#include <gtest/gtest.h>
#include <modbus.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "modbus/Modbusframe.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 9600 bit/s; devices that answer 20 ms after a request (the monitor's t3.5
// is 3.65 ms) with the whole answer at once: gaps that no load on the test
// machine blurs. (Paced bytes can be held up by a busy machine and split an
// answer; the tap's own test covers pacing.)
const char* const kLine = R"([bus]
baud = 9600
frame_gap_ms = 20

[device 1]
registers = 0-9

[device 4]
number_exception = 2

[device 6]
bad_crc = yes

[device 7]
silent = yes
)";

// The value of "key" in one flat JSON object: up to the next ',' or '}', an
// array whole, a string without its quotes; "" when absent.
std::string Field(const std::string& object, const std::string& key) {
    const std::string tag = "\"" + key + "\":";
    const size_t at = object.find(tag);
    if (at == std::string::npos) return "";
    size_t begin = at + tag.size();
    if (object[begin] == '"')
        return object.substr(begin + 1, object.find('"', begin + 1) - begin - 1);
    const size_t end =
        object[begin] == '[' ? object.find(']', begin) + 1 : object.find_first_of(",}", begin);
    return object.substr(begin, end - begin);
}

std::string Hex(Bytes bytes) {
    const uint16_t crc = Crc16(bytes.data(), static_cast<uint32_t>(bytes.size()));
    bytes.push_back(static_cast<uint8_t>(crc & 0xFF));
    bytes.push_back(static_cast<uint8_t>(crc >> 8));
    std::string text;
    char item[4];
    for (uint8_t b : bytes) {
        std::snprintf(item, sizeof item, "%02X", b);
        text += (text.empty() ? "" : " ") + std::string(item);
    }
    return text;
}

class MonitorEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mbt-monitor-XXXXXX";
        dir = mkdtemp(pattern);
        for (const char* folder : {"/sim", "/master", "/monitor"})
            fs::create_directory(dir + folder);
        std::ofstream(dir + "/sim/line.ini") << kLine;
        busLink = dir + "/sim/ttyBUS";
        tapLink = dir + "/sim/ttyTAP";
        ASSERT_TRUE(sim.Start({MBT_SIM_PATH, "--link", busLink, "--tap", tapLink, "line.ini"},
                              dir + "/sim", "", true));
        ASSERT_TRUE(sim.ReadLine(10000).has_value()) << "mbsim did not start";
        const std::string master = dir + "/master/settings.ini";
        ASSERT_TRUE(SetSerialDevicePath(3, busLink, master));
        ASSERT_TRUE(WriteProfileString("modbus", "timeout", "200", master));
        ASSERT_TRUE(WriteProfileString("modbus", "t35", "30", master));
        ASSERT_TRUE(SetSerialDevicePath(3, tapLink, Monitor()));
        ASSERT_TRUE(WriteProfileString("modbus", "t35", "0", Monitor()));
    }
    void TearDown() override {
        // Only a simulator that started: kill(-1) would reach every process.
        if (sim.Pid() > 0) {
            kill(sim.Pid(), SIGTERM);
            EXPECT_EQ(sim.Finish(10000).exitStatus, 0);
        }
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string Monitor() const { return dir + "/monitor/settings.ini"; }

    // Starts the monitor and waits until it listens (its first line).
    std::string StartMonitor(const std::vector<std::string>& options) {
        std::vector<std::string> args = {MBT_CLI_PATH, "monitor"};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_TRUE(monitor.Start(args, dir + "/monitor", "", true));
        const std::optional<std::string> first = monitor.ReadLine(10000);
        // The tap learns of its listener from the open; give it a moment.
        std::this_thread::sleep_for(100ms);
        return first.value_or("");
    }
    // Lines of the monitor's stdout until one starts with `last` (included).
    std::vector<std::string> LinesUntil(const std::string& last) {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = monitor.ReadLine(10000)) {
            lines.push_back(*line);
            if (line->rfind(last, 0) == 0) break;
        }
        return lines;
    }

    std::string dir, busLink, tapLink;
    ChildProcess sim;
    ChildProcess monitor;
};

// One frame the monitor must report: its role and the fields that say what
// was sent or answered.
struct Expected {
    const char* role;
    const char* address;
    const char* function;
    const char* crcOk;
    std::vector<std::pair<const char*, std::string>> fields;
};

TEST_F(MonitorEndToEnd, DecodesWhatTheMastersSentAndTheDevicesAnswered) {
    const std::string start = StartMonitor({"--format", "json"});
    ASSERT_EQ(Field(start, "type"), "start") << start;
    EXPECT_EQ(Field(start, "device"), tapLink);
    EXPECT_EQ(Field(start, "silence_ms"), "3.646");

    // libmodbus, a conforming master: a pause between two exchanges.
    modbus_t* ctx = modbus_new_rtu(busLink.c_str(), 9600, 'N', 8, 1);
    ASSERT_NE(ctx, nullptr);
    modbus_set_response_timeout(ctx, 0, 300000);
    ASSERT_EQ(modbus_connect(ctx), 0) << modbus_strerror(errno);
    const auto pause = [] { std::this_thread::sleep_for(40ms); };
    uint16_t values[3] = {};
    modbus_set_slave(ctx, 1);
    EXPECT_EQ(modbus_read_registers(ctx, 1000, 1, values), 1);
    pause();
    const uint16_t written[2] = {7, 8};
    EXPECT_EQ(modbus_write_registers(ctx, 5, 2, written), 2);
    pause();
    EXPECT_EQ(modbus_read_registers(ctx, 4, 3, values), 3);
    pause();
    modbus_set_slave(ctx, 4);
    EXPECT_EQ(modbus_read_registers(ctx, 1000, 1, values), -1);
    EXPECT_EQ(errno, EMBXILADD);
    pause();
    modbus_set_slave(ctx, 6);
    EXPECT_EQ(modbus_read_registers(ctx, 1000, 1, values), -1);
    EXPECT_EQ(errno, EMBBADCRC);
    pause();
    modbus_set_slave(ctx, 7);
    EXPECT_EQ(modbus_read_registers(ctx, 1000, 1, values), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    modbus_close(ctx);
    modbus_free(ctx);

    // mbtester-cli: the number request of 6 (damaged), its status request
    // (damaged), the number request of 7 (silence).
    ChildProcess scan;
    ASSERT_TRUE(scan.Start({MBT_CLI_PATH, "scan", "6", "7"}, dir + "/master"));
    EXPECT_EQ(scan.Finish().exitStatus, 0);
    std::this_thread::sleep_for(100ms);

    ASSERT_EQ(kill(monitor.Pid(), SIGINT), 0);
    const std::vector<std::string> lines = LinesUntil("{\"type\":\"summary\"");
    const ChildProcess::Result end = monitor.Finish();
    EXPECT_EQ(end.exitStatus, 0) << end.err;

    const std::string read1 = Hex({1, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const std::string number6 = Hex({6, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const std::string number7 = Hex({7, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const std::vector<Expected> expected = {
        {"request", "1", "3", "true", {{"register", "1000"}, {"count", "1"}, {"bytes", read1}}},
        {"answer", "1", "3", "true", {{"values", "[1]"}, {"answers", "1"}}},
        {"request",
         "1",
         "16",
         "true",
         {{"register", "5"},
          {"values", "[7,8]"},
          {"bytes", Hex({1, 0x10, 0x00, 0x05, 0x00, 0x02, 0x04, 0x00, 0x07, 0x00, 0x08})}}},
        {"answer", "1", "16", "true", {{"register", "5"}, {"count", "2"}, {"answers", "3"}}},
        {"request", "1", "3", "true", {{"register", "4"}, {"count", "3"}}},
        {"answer", "1", "3", "true", {{"byte_count", "6"}, {"values", "[0,7,8]"}}},
        {"request", "4", "3", "true", {{"register", "1000"}}},
        {"answer",
         "4",
         "3",
         "true",
         {{"kind", "exception"},
          {"exception", "2"},
          {"exception_name", "недопустимый адрес данных"},
          {"answers", "7"}}},
        {"request", "6", "3", "true", {{"bytes", number6}}},
        {"answer", "6", "3", "false", {{"values", "[6]"}, {"answers", "9"}}},
        {"request", "7", "3", "true", {{"bytes", number7}}},
        {"request", "6", "3", "true", {{"bytes", number6}}},
        {"answer", "6", "3", "false", {{"answers", "12"}}},
        {"request", "6", "3", "true", {{"register", "1150"}, {"count", "11"}}},
        {"answer", "6", "3", "false", {{"byte_count", "22"}, {"answers", "14"}}},
        {"request", "7", "3", "true", {{"bytes", number7}}},
    };
    ASSERT_EQ(lines.size(), expected.size() + 1) << [&] {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }();
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string& frame = lines[i];
        SCOPED_TRACE(frame);
        EXPECT_EQ(Field(frame, "type"), "frame");
        EXPECT_EQ(Field(frame, "n"), std::to_string(i + 1));
        EXPECT_EQ(Field(frame, "role"), expected[i].role);
        EXPECT_EQ(Field(frame, "address"), expected[i].address);
        EXPECT_EQ(Field(frame, "function"), expected[i].function);
        EXPECT_EQ(Field(frame, "crc_ok"), expected[i].crcOk);
        for (const auto& [key, value] : expected[i].fields)
            EXPECT_EQ(Field(frame, key), value) << key;
    }
    const std::string& summary = lines.back();
    EXPECT_EQ(Field(summary, "end"), "stopped");
    EXPECT_EQ(Field(summary, "frames"), "16");
    EXPECT_EQ(Field(summary, "crc_errors"), "3");
    EXPECT_EQ(Field(summary, "requests"), "9");
    EXPECT_EQ(Field(summary, "answers"), "7");
    EXPECT_EQ(Field(summary, "unanswered"), "2") << "the silent device, twice";
    EXPECT_EQ(Field(summary, "unknown"), "0");
    EXPECT_NE(summary.find("{\"address\":7,\"requests\":2,\"answers\":0,\"exceptions\":0,"
                           "\"unanswered\":2,"),
              std::string::npos)
        << summary;
}

TEST_F(MonitorEndToEnd, TextLinesAndTheDurationEndIt) {
    const std::string heading = StartMonitor({"--duration", "3"});
    EXPECT_EQ(heading, "Монитор линии: порт 3 (" + tapLink +
                           "), 9600 бит/с, 8N1, конец кадра после паузы 3.646 мс");
    ChildProcess scan;
    ASSERT_TRUE(scan.Start({MBT_CLI_PATH, "scan", "4", "4"}, dir + "/master"));
    EXPECT_EQ(scan.Finish().exitStatus, 0);

    const std::vector<std::string> lines = LinesUntil("адрес 4:");
    const ChildProcess::Result end = monitor.Finish();
    EXPECT_EQ(end.exitStatus, 0) << end.err;
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0],
              "     №    время, мс   пауза, мс  роль    адрес функция  CRC    содержимое");
    EXPECT_NE(lines[1].find("  запрос      4       3  ок     рег. 1000, кол-во 1"),
              std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("  ответ       4       3  ок     исключение 2: недопустимый адрес "
                            "данных"),
              std::string::npos)
        << lines[2];
    EXPECT_NE(lines[3].find("рег. 1150, кол-во 11"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("байт 22, значения: 0 0 0 0 0 0 0 0 0 0 0"), std::string::npos);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6].rfind("Итог: время истекло, наблюдение 3.0", 0), 0u) << lines[6];
    EXPECT_EQ(lines[7],
              "кадров 4, ошибок CRC 0, запросов 2, ответов 2, запросов без ответа 0, ответов без "
              "запроса 0, нераспознанных 0");
}

// `mbtester-cli monitor | head`: once the reader has gone, the monitor ends.
TEST_F(MonitorEndToEnd, ReaderThatGoesAwayEndsIt) {
    ASSERT_FALSE(StartMonitor({}).empty());
    monitor.ClosePipe();
    ChildProcess scan;
    ASSERT_TRUE(scan.Start({MBT_CLI_PATH, "scan", "1", "1"}, dir + "/master"));
    EXPECT_EQ(scan.Finish().exitStatus, 0);
    const ChildProcess::Result end = monitor.Finish(10000);
    EXPECT_EQ(end.exitStatus, 1);
    EXPECT_NE(end.err.find("mbtester-cli: не удалось вывести результат: Broken pipe"),
              std::string::npos)
        << end.err;
}

TEST(MonitorCommand, PortThatFailsEndsWithTheReason) {
    char pattern[] = "/tmp/mbt-monitor-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    ASSERT_TRUE(SetSerialDevicePath(3, dir + "/ttyNONE", dir + "/settings.ini"));
    for (const char* format : {"text", "json"}) {
        ChildProcess cli;
        ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "monitor", "--format", format}, dir));
        const ChildProcess::Result r = cli.Finish();
        EXPECT_EQ(r.exitStatus, 1) << format;
        const std::string reason = "порт 3 (" + dir + "/ttyNONE): Нет устройства " + dir +
                                   "/ttyNONE: выберите порт в настройках (No such file or "
                                   "directory)";
        EXPECT_EQ(r.err, "ошибка ввода-вывода\n" + reason + "\n") << format;
        if (std::string(format) == "text") {
            EXPECT_EQ(r.out, "");
        } else {
            EXPECT_EQ(Field(r.out, "type"), "summary");
            EXPECT_EQ(Field(r.out, "end"), "port_failed");
            EXPECT_EQ(Field(r.out, "error"), reason);
        }
    }
    ChildProcess usage;
    ASSERT_TRUE(usage.Start({MBT_CLI_PATH, "monitor", "--format", "csv"}, dir));
    EXPECT_EQ(usage.Finish().exitStatus, 2);
    fs::remove_all(dir);
}

// [monitor] port names the monitor's own port: it opens that one, not the
// settings' port (here neither exists, so the reason names the port tried).
TEST(MonitorCommand, OpensTheMonitorsOwnPortWhenTheSettingsNameOne) {
    char pattern[] = "/tmp/mbt-monitor-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string settings = dir + "/settings.ini";
    ASSERT_TRUE(SetSerialDevicePath(3, dir + "/ttyLINE", settings));
    ASSERT_TRUE(SetSerialDevicePath(5, dir + "/ttyOWN", settings));
    ASSERT_TRUE(WriteProfileString("monitor", "port", "COM5", settings));
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "monitor"}, dir));
    const ChildProcess::Result r = cli.Finish();
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("порт 5 (" + dir + "/ttyOWN): Нет устройства"), std::string::npos)
        << r.err;
    fs::remove_all(dir);
}

}  // namespace
