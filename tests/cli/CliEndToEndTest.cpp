// mbtester-cli against mbsim, both as child processes, in a folder of their
// own whose settings.ini maps COM3 to the simulator's pseudo-terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LoopbackServer.h"
#include "journal/OperationJournal.h"
#include "operations/LineMonitor.h"
#include "operations/LineSearch.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"

namespace {

const char* const kLine = R"([bus]
baud = 9600
format = 8N1
pacing = yes
register = 1000

[device 1]

[device 2]
reports = 7

[device 3]
status = 0, 5

[device 4]
number_exception = 2

[device 6]
bad_crc = yes
)";

// What `scan 1 6` prints for kLine.
const char* const kScanOfTheLine =
    "Процесс сканирования\n"
    "1 : запрос номера - получен номер = 1\n"
    "1 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]\n"
    "2 : запрос номера - получен номер = 7\n"
    "2 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]\n"
    "3 : запрос номера - получен номер = 3\n"
    "3 : запрос [1150:1160]= [0:5:0:0:0:0:0:0:0:0:0]\n"
    "4 : запрос номера - логическая ошибка\n"
    "4 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]\n"
    "5 : запрос номера- нет ответа\n"
    "6 : запрос номера - некорректный ответ\n"
    "6 : запрос [1150:1160] - некорректный ответ\n"
    "\n"
    "Успешный поиск\n"
    "1 : запрос номера - получен номер = 1\n"
    "3 : запрос номера - получен номер = 3\n"
    "\n"
    "Странное поведение\n"
    "2 : получен номер - 7\n"
    "4 : логическая ошибка\n"
    "6 : некорректный ответ\n"
    "\n"
    "Требуется коррекция\n"
    "3 : значения [0:5:0:0:0:0:0:0:0:0:0]\n"
    "\n"
    "Найденные номера (изменение номера)\n"
    "1\n"
    "3\n"
    "\n"
    "Адреса для коррекции\n"
    "3\n"
    "\n"
    "Протокол событий\n"
    "Открыт log файл\n"
    "\n";

// mbsim on the line `lineIni` in a folder of its own, COM3 of its
// settings.ini mapped to it; stopped and the folder removed at the end.
class SimLineFixture : public ::testing::Test {
protected:
    // `simOptions` go before the line's file: "--mbtcp", "127.0.0.1:0" serve
    // the line behind a Modbus TCP gateway, which COM3 is mapped to then.
    void StartLine(const std::string& lineIni, int t35Ms,
                   const std::vector<std::string>& simOptions = {}) {
        char pattern[] = "/tmp/mbt-cli-XXXXXX";
        dir = mkdtemp(pattern);
        std::ofstream(dir + "/line.ini") << lineIni;
        std::vector<std::string> args = {MBT_SIM_PATH};
        args.insert(args.end(), simOptions.begin(), simOptions.end());
        args.push_back("line.ini");
        StartSim(args, t35Ms);
    }
    // mbsim's built-in demo line (sim/demo.ini).
    void StartDemoLine(int t35Ms) {
        char pattern[] = "/tmp/mbt-cli-XXXXXX";
        dir = mkdtemp(pattern);
        StartSim({MBT_SIM_PATH}, t35Ms);
    }
    void StartSim(const std::vector<std::string>& args, int t35Ms) {
        ASSERT_TRUE(sim.Start(args, dir, "", true));
        const std::optional<std::string> device = sim.ReadLine(10000);
        ASSERT_TRUE(device.has_value()) << "mbsim did not name its device";
        ASSERT_TRUE(SetSerialDevicePath(3, *device, Settings()));
        devicePath = *device;
        // Silent addresses cost the time-out; a late byte must not end an answer.
        SetTimeout(300);
        ASSERT_TRUE(WriteProfileString("modbus", "t35", std::to_string(t35Ms), Settings()));
    }
    void TearDown() override {
        // Only a simulator that started: kill(-1) would reach every process.
        if (sim.Pid() > 0) {
            kill(sim.Pid(), SIGTERM);
            const ChildProcess::Result r = sim.Finish(10000);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::string Settings() const { return dir + "/settings.ini"; }
    void SetTimeout(int ms) {
        ASSERT_TRUE(WriteProfileString("modbus", "timeout", std::to_string(ms), Settings()));
    }
    std::string Journal() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().filename().string().rfind("Log_", 0) == 0) {
                return Cp1251ToUtf8(ChildProcess::Slurp(entry.path()));
            }
        }
        return "";
    }
    ChildProcess::Result Cli(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), MBT_CLI_PATH);
        ChildProcess cli;
        EXPECT_TRUE(cli.Start(args, dir, input));
        return cli.Finish();
    }

    std::string dir;
    std::string devicePath;
    ChildProcess sim;
};

// The demo-like line of kLine.
class CliEndToEndTest : public SimLineFixture {
protected:
    void SetUp() override { StartLine(kLine, 50); }
};

TEST_F(CliEndToEndTest, ScanPrintsTheWindowsListsAndStoresTheRange) {
    const ChildProcess::Result r = Cli({"scan", "1", "6"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "") << "no progress line when stderr is not a terminal";
    EXPECT_EQ(r.out, kScanOfTheLine);
    EXPECT_EQ(GetProfileInt("scan", "start", 0, Settings()), 1);
    EXPECT_EQ(GetProfileInt("scan", "end", 0, Settings()), 6);
    EXPECT_EQ(SerialDevicePath(3, Settings()), devicePath);
    EXPECT_NE(Journal().find("Начинаем опрос устройств\n"), std::string::npos);
}

TEST_F(CliEndToEndTest, ScanExportsCsvAndJson) {
    ChildProcess::Result r = Cli({"scan", "1", "6", "--format", "csv"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string noValues(11, ',');
    EXPECT_EQ(r.out,
              "address,number_result,number,status_result,r1150,r1151,r1152,r1153,r1154,r1155,"
              "r1156,r1157,r1158,r1159,r1160,lists\n"
              "1,ok,1,ok,0,0,0,0,0,0,0,0,0,0,0,success\n"
              "2,ok,7,ok,0,0,0,0,0,0,0,0,0,0,0,strange\n"
              "3,ok,3,ok,0,5,0,0,0,0,0,0,0,0,0,success;correction\n"
              "4,logical_error,,ok,0,0,0,0,0,0,0,0,0,0,0,strange\n"
              "5,no_answer,," +
                  noValues +
                  ",\n"
                  "6,bad_answer,,bad_answer" +
                  noValues + ",strange\n");
    EXPECT_EQ(r.err, "Открыт log файл\n") << "the event box goes to stderr";

    r = Cli({"--format=json", "scan", "3", "4"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("{\n  \"settings\": {\"port\": 3, \"device\": \"" + devicePath + "\"", 0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("\"range\": {\"from\": 3, \"to\": 4},\n  \"stopped\": false,"),
              std::string::npos);
    EXPECT_NE(r.out.find("{\"address\": 4, \"number_request\": {\"result\": \"logical_error\", "
                         "\"text\": \"логическая ошибка\"}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("\"correction\": [\n      \"3 : значения [0:5:0:0:0:0:0:0:0:0:0]\"\n    ]"),
        std::string::npos);
}

// ser2net, found where Debian installs it or on PATH; empty when absent.
std::string Ser2netPath() {
    std::string dirs = "/usr/sbin:/usr/local/sbin:/sbin";
    if (const char* path = getenv("PATH")) dirs = dirs + ":" + path;
    std::istringstream list(dirs);
    for (std::string dir; std::getline(list, dir, ':');) {
        const std::string candidate = dir + "/ser2net";
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// Whether a socket listens on 127.0.0.1:`port` (/proc/net/tcp: the address
// in hex, the host's byte order for the address, state 0A).
bool ListensOnLoopback(uint16_t port) {
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::istringstream table(ChildProcess::Slurp("/proc/net/tcp"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A") return true;
    }
    return false;
}

// A port on 127.0.0.1 that nobody holds at the moment of the call.
uint16_t FreeLoopbackPort() {
    loopback::RefusedPort probe;
    return probe.Port();
}

// The same scan through a third-party gateway (ser2net) in front of the
// simulator's terminal gives the same lists as over the terminal itself.
TEST_F(CliEndToEndTest, ScanThroughAThirdPartyGatewayGivesTheSameLists) {
    const std::string ser2net = Ser2netPath();
    if (ser2net.empty()) {
        const char* ci = getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << "ser2net is not installed (scripts/install-deps.sh installs it)";
        }
        GTEST_SKIP() << "ser2net is not installed: apt-get install ser2net to run this test";
    }
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ChildProcess gateway;
    ASSERT_TRUE(gateway.Start({ser2net, "-n", "-u", "-Y", "connection: &mbsim", "-Y",
                               "  accepter: tcp,127.0.0.1," + std::to_string(port), "-Y",
                               "  connector: serialdev," + devicePath + ",9600n81,local"},
                              dir));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ListensOnLoopback(port) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool listening = ListensOnLoopback(port);
    if (!listening) {
        kill(gateway.Pid(), SIGTERM);
        FAIL() << "ser2net does not listen on 127.0.0.1:" << port << ": " << gateway.Finish().err;
    }
    ASSERT_TRUE(SetSerialDevicePath(3, loopback::Address(port), Settings()));

    const ChildProcess::Result r = Cli({"scan", "1", "6"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, kScanOfTheLine);
    EXPECT_NE(Journal().find("задаёт шлюз"), std::string::npos);

    ASSERT_EQ(kill(gateway.Pid(), SIGTERM), 0);
    gateway.Finish(10000);
}

// A gateway that refuses or never answers is named in the failure.
TEST(CliGateway, FailureNamesTheGateway) {
    char pattern[] = "/tmp/mbt-cli-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    loopback::RefusedPort refused;
    loopback::StalledListener stalled;
    ASSERT_NE(stalled.Port(), 0) << "could not fill the listener's backlog";
    const struct {
        std::string address;
        std::string hint;
    } cases[] = {
        {refused.Address(), "отказывает в соединении: проверьте адрес и порт шлюза"},
        {stalled.Address(), "не отвечает"},
        {"tcp://127.0.0.1", ""},
    };
    const std::string ini = dir + "/settings.ini";
    ASSERT_TRUE(WriteProfileString("modbus", "timeout", "200", ini));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_TRUE(SetSerialDevicePath(3, c.address, ini));
        ChildProcess cli;
        ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "scan", "1", "1"}, dir));
        const ChildProcess::Result r = cli.Finish();
        EXPECT_EQ(r.exitStatus, 1);
        const std::string expected =
            c.hint.empty() ? "порт 3 (tcp://127.0.0.1): Неверный адрес шлюза tcp://127.0.0.1: "
                             "не указан порт: нужно tcp://адрес:порт"
                           : "порт 3 (" + c.address + "): Шлюз " + c.address + " " + c.hint;
        EXPECT_NE(r.err.find("ошибка ввода-вывода\n" + expected + " ("), std::string::npos)
            << r.err;
    }
    std::filesystem::remove_all(dir);
}

// A gateway that takes no connection costs one time-out, not one per
// address; a search behind a gateway is refused as a usage error is.
TEST(CliGateway, ScanEndsAtOnceAndSearchIsRefused) {
    char pattern[] = "/tmp/mbt-cli-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    loopback::StalledListener stalled;
    ASSERT_NE(stalled.Port(), 0) << "could not fill the listener's backlog";
    const std::string ini = dir + "/settings.ini";
    ASSERT_TRUE(WriteProfileString("modbus", "timeout", "200", ini));
    ASSERT_TRUE(SetSerialDevicePath(3, stalled.Address(), ini));

    ChildProcess scan;
    ASSERT_TRUE(scan.Start({MBT_CLI_PATH, "scan", "1", "250"}, dir));
    ChildProcess::Result r = scan.Finish();
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.out.find("Процесс сканирования\n1 : запрос номера - ошибка ввода-вывода\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("шлюз не отвечает: " + stalled.Address() + " ("), std::string::npos)
        << r.out;

    const auto journals = [&dir] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            count += entry.path().filename().string().rfind("Log_", 0) == 0 ? 1 : 0;
        return count;
    };
    const int journalsBefore = journals();
    for (const char* apply : {"", "--apply"}) {
        ChildProcess detect;
        std::vector<std::string> args = {MBT_CLI_PATH, "detect", "1", "5"};
        if (*apply != '\0') args.push_back(apply);
        ASSERT_TRUE(detect.Start(args, dir));
        r = detect.Finish();
        EXPECT_EQ(r.exitStatus, 2);
        EXPECT_EQ(r.err, std::string("mbtester-cli: ") + kSearchBehindGateway + "\n");
        EXPECT_EQ(journals(), journalsBefore) << "a search was journaled";
        EXPECT_EQ(GetProfileInt("serial", "baudrate", -1, ini), -1);
    }
    std::filesystem::remove_all(dir);
}

TEST_F(CliEndToEndTest, ShowsProgressOnATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "scan", "1", "2"}, dir, "", false, ttyname(slave)));
    close(slave);
    const ChildProcess::Result r = cli.Finish();
    EXPECT_EQ(r.exitStatus, 0);
    std::string shown;
    char buffer[256];
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
    close(master);
    // The window's status bar: the time left is known from the second address on.
    EXPECT_TRUE(std::regex_match(shown, std::regex("\r\x1b\\[Kадрес 1 из 2, найдено 0"
                                                   "\r\x1b\\[Kадрес 2 из 2, найдено 1, "
                                                   "осталось ~[0-9]+ с\r\x1b\\[K")))
        << shown;
}

TEST_F(CliEndToEndTest, VerboseEchoesTheEventBoxOnStderr) {
    const ChildProcess::Result r = Cli({"-v", "scan", "1", "1"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "Открыт log файл\n");
    EXPECT_NE(r.out.find("Протокол событий\nОткрыт log файл\n"), std::string::npos) << r.out;
}

TEST_F(CliEndToEndTest, ServiceCommandsReachTheDevices) {
    ChildProcess::Result r = Cli({"--yes", "change", "1", "9"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "запись успешно произведена\n");

    // The answer comes from a pipe, without a terminal's echo: the question's
    // line is ended for it.
    r = Cli({"correct", "3"}, "да\n");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err,
              "Поменять значение: Обнулить регистры состояния 1150..1160 устройства 3\n"
              "Вы уверены? [y/n] \n");

    // Declined: the question has named what would have been written.
    r = Cli({"change", "4", "9"}, "n\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err,
              "Поменять значение: Заменить номер устройства 4 на 9 (регистр 1000)\n"
              "Вы уверены? [y/n] \nничего не сделано\n");
    r = Cli({"reset", "5"}, "n\n");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err,
              "Поменять значение: Заводской сброс устройства 5: 0xFFFF в регистры 1000 и 1001\n"
              "Вы уверены? [y/n] \nничего не сделано\n");

    r = Cli({"scan", "3", "9"});
    EXPECT_NE(r.out.find("9 : запрос номера - получен номер = 9\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]\n"), std::string::npos);

    r = Cli({"-y", "reset", "5"});  // nobody at 5
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    // The request went out: nothing says the device did not take it.
    EXPECT_EQ(r.err, "нет ответа; устройство могло выполнить запись: ответ не получен\n");
    const std::string journal = Journal();
    EXPECT_NE(journal.find("[DEBUG] SetValueBtnClick : Получен результат. Регистр установлен\n"),
              std::string::npos);
    EXPECT_NE(journal.find("[DEBUG] ResetBtnClick : ошибка modbus нет ответа \n"
                           "[DEBUG] ResetBtnClick : устройство могло выполнить запись: ответ не "
                           "получен\n"),
              std::string::npos);
}

TEST_F(CliEndToEndTest, DeclinedQuestionSendsNothing) {
    for (const char* input : {"n\n", "", "maybe\n"}) {
        const ChildProcess::Result r = Cli({"reset", "1"}, input);
        EXPECT_EQ(r.exitStatus, 1) << input;
        EXPECT_NE(r.err.find("ничего не сделано\n"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Journal(), "");
    const ChildProcess::Result scan = Cli({"scan", "1", "1"});
    EXPECT_NE(scan.out.find("1 : запрос номера - получен номер = 1\n"), std::string::npos)
        << "device 1 was not reset";
}

TEST_F(CliEndToEndTest, SettingsShowsWhatIsInEffect) {
    const ChildProcess::Result r = Cli({"settings"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out,
              "port=3\nbaudrate=9600\nbytesize=8\nparity=0\nstopbit=0\nregister=1000\n"
              "timeout=300\nt15=50\nt35=50\nretries=0\ngap=0\necho=0\nrs485=0\ndevice=" +
                  devicePath + "\n");
}

// Repeats and a pause on a real line: the silent address and each request
// to the device whose answers are damaged go out three times, every try in
// the journal, and the lists read as without repeats.
TEST_F(CliEndToEndTest, ScanWithRepeatsAsksAgainAndJournalsEveryTry) {
    ASSERT_TRUE(WriteProfileString("modbus", "retries", "2", Settings()));
    ASSERT_TRUE(WriteProfileString("modbus", "gap", "30", Settings()));
    const ChildProcess::Result shown = Cli({"settings"});
    EXPECT_NE(shown.out.find("\nretries=2\ngap=30\n"), std::string::npos) << shown.out;

    const ChildProcess::Result r = Cli({"scan", "5", "6"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Процесс сканирования\n"
                          "5 : запрос номера- нет ответа\n"
                          "6 : запрос номера - некорректный ответ\n"
                          "6 : запрос [1150:1160] - некорректный ответ\n\n",
                          0),
              0u)
        << r.out;
    const std::string journal = Journal();
    const auto count = [&journal](const std::string& what) {
        size_t n = 0;
        for (size_t at = journal.find(what); at != std::string::npos;
             at = journal.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("попытка отправить пакет в порт"), 9u) << journal;
    EXPECT_EQ(count("повтор запроса, попытка 2 из 3"), 3u) << journal;
    EXPECT_EQ(count("повтор запроса, попытка 3 из 3"), 3u) << journal;
    EXPECT_EQ(count("нет ответа (достигнут таймаут ожидания)"), 3u) << journal;
    EXPECT_EQ(count("CRC error"), 6u) << journal;
}

// Waits until the journal shows a request waiting for its answer.
bool AwaitWaitingRequest(const std::function<std::string()>& journal) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (journal().find("ожидаем ответа от устройства") == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST_F(CliEndToEndTest, RunKilledDuringAnExchangeLeavesThePortUsable) {
    SetTimeout(60000);
    ChildProcess killed;
    ASSERT_TRUE(killed.Start({MBT_CLI_PATH, "scan", "10", "20"}, dir));
    ASSERT_TRUE(AwaitWaitingRequest([this] { return Journal(); }));
    // No chance to clean up: the port's exclusive flag stays on the terminal,
    // which the simulator keeps alive.
    ASSERT_EQ(kill(killed.Pid(), SIGKILL), 0);
    killed.Finish();

    SetTimeout(300);
    const ChildProcess::Result r = Cli({"scan", "1", "1"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("1 : запрос номера - получен номер = 1\n"), std::string::npos) << r.out;
}

TEST_F(CliEndToEndTest, DeviceHeldByAnotherProgramIsRefusedAndItsHolderNamed) {
    ChildProcess other;  // a terminal program that simply has the device open
    ASSERT_TRUE(other.Start({"/bin/sh", "-c", "exec sleep 60 <\"$0\"", devicePath}, dir));
    // The shell opens the device just before it becomes sleep.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ChildProcess::Slurp("/proc/" + std::to_string(other.Pid()) + "/comm") != "sleep\n" &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const ChildProcess::Result r = Cli({"scan", "1", "2"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(devicePath + " занят другой программой: " + std::to_string(other.Pid()) +
                         " (sleep)"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("1 : запрос номера - ошибка ввода-вывода\n"), std::string::npos);
    EXPECT_EQ(Journal().find("ожидаем ответа"), std::string::npos) << "a request was sent";
    EXPECT_NE(Journal().find("порт занят другой программой: " + std::to_string(other.Pid())),
              std::string::npos);
}

// A program that named itself with escape sequences (retitle the terminal,
// clear it): its name is shown escaped on the terminal and in the journal.
TEST_F(CliEndToEndTest, HolderNamedWithEscapeSequencesIsShownEscaped) {
    const std::string name = "\x1b]0;x\x07\x1b[2J";
    const std::string link = dir + "/" + name;
    ASSERT_EQ(symlink("/bin/sleep", link.c_str()), 0);
    ChildProcess other;
    ASSERT_TRUE(other.Start({"/bin/sh", "-c", "exec \"$1\" 60 <\"$0\"", devicePath, link}, dir));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ChildProcess::Slurp("/proc/" + std::to_string(other.Pid()) + "/comm") != name + "\n" &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const ChildProcess::Result r = Cli({"scan", "1", "1"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find(std::to_string(other.Pid()) + " (\\x1b]0;x\\x07\\x1b[2J)"),
              std::string::npos)
        << r.err;
    for (const std::string& shown : {r.out, r.err, Journal()}) {
        EXPECT_EQ(shown.find_first_of("\x1b\x07"), std::string::npos) << shown;
    }
}

TEST_F(CliEndToEndTest, LineThatRefusesItsSettingsFailsWithTheReason) {
    struct Case {
        const char* key;
        const char* value;
        const char* good;
    } cases[] = {{"baudrate", "0", "9600"}, {"bytesize", "256", "8"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(WriteProfileString("serial", c.key, c.value, Settings()));
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"scan", "1", "2"}, {"-y", "reset", "1"}}) {
            const ChildProcess::Result r = Cli(args);
            EXPECT_EQ(r.exitStatus, 1) << args[0];
            EXPECT_NE(r.err.find("ошибка ввода-вывода\nпорт 3 (" + devicePath + "): " + devicePath +
                                 " не принимает настройки линии"),
                      std::string::npos)
                << r.err;
        }
        ASSERT_TRUE(WriteProfileString("serial", c.key, c.good, Settings()));
    }
}

TEST_F(CliEndToEndTest, OutputThatCannotBeWrittenFailsTheRun) {
    for (const char* redirect : {">/dev/full", ">&-"}) {
        SCOPED_TRACE(redirect);
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(
            {"/bin/sh", "-c", std::string("exec \"$0\" scan 1 1 ") + redirect, MBT_CLI_PATH}, dir));
        const ChildProcess::Result r = cli.Finish();
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("mbtester-cli: не удалось вывести результат: "), std::string::npos)
            << r.err;
    }
}

// A line behind an adapter that echoes every request (mbsim's echo = yes).
using CliEchoingAdapter = SimLineFixture;

TEST_F(CliEchoingAdapter, FindsTheDevicesWithEchoOnAndSaysSoWithEchoOff) {
    ASSERT_NO_FATAL_FAILURE(
        StartLine("[bus]\necho = yes\npacing = yes\n[device 1]\n[device 2]\n", 20));
    const std::string ini = Settings();
    const auto scan = [&] { return Cli({"scan", "1", "2"}); };

    ChildProcess::Result r = scan();
    EXPECT_NE(r.out.find("Успешный поиск\n\nСтранное поведение\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Протокол событий\nОткрыт log файл\n"
                         "адаптер возвращает эхо запроса — включите «Эхо адаптера»\n\n"),
              std::string::npos)
        << r.out;

    ASSERT_TRUE(WriteProfileString("serial", "echo", "1", ini));
    r = scan();
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Успешный поиск\n"
                         "1 : запрос номера - получен номер = 1\n"
                         "2 : запрос номера - получен номер = 2\n\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("адаптер возвращает эхо"), std::string::npos);
}

// A replaced device nobody knows the settings of: 19200 8N2 on a line the
// settings say is 9600 8N1. detect finds it, --apply stores what it found,
// and the scan then reaches the device.
using CliDetect = SimLineFixture;

TEST_F(CliDetect, FindsADeviceAtUnknownSettingsAndAppliesThem) {
    ASSERT_NO_FATAL_FAILURE(
        StartLine("[bus]\npacing = yes\n[device 5]\nbaud = 19200\nformat = 8N2\n", 20));
    const std::string ini = Settings();
    const auto cli = [&](std::vector<std::string> args) { return Cli(std::move(args)); };

    // Nothing at these addresses: exit 1, and nothing is applied.
    ChildProcess::Result r = cli(
        {"detect", "1", "2", "--baud", "19200", "--stopbits", "2", "--timeout", "30", "--apply"});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.out.find("19200 8N2 - нет ответа\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nНастройки не найдены\n\n"), std::string::npos) << r.out;
    EXPECT_EQ(GetProfileInt("serial", "baudrate", -1, ini), -1);

    r = cli({"detect", "4", "6", "--first", "--apply", "--timeout", "50"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::string activity = " - активность на линии, настройки, вероятно, неверны (адрес 5)\n";
    EXPECT_EQ(r.out,
              "9600 8N1 - нет ответа\n"
              "19200 8N1" +
                  activity +
                  "9600 8E1 - нет ответа\n"
                  "115200 8N1 - нет ответа\n"
                  "19200 8E1" +
                  activity +
                  "38400 8N1 - нет ответа\n"
                  "57600 8N1 - нет ответа\n"
                  "9600 8N2 - нет ответа\n"
                  "19200 8N2 - ответил адрес 5\n"
                  "\n"
                  "Найдены настройки: 19200 8N2\n"
                  "Применены настройки: 19200 8N2\n"
                  "\n"
                  "Протокол событий\n"
                  "Открыт log файл\n"
                  "\n");
    EXPECT_EQ(GetProfileInt("serial", "baudrate", -1, ini), 19200);
    EXPECT_EQ(GetProfileInt("serial", "parity", -1, ini), 0);
    EXPECT_EQ(GetProfileInt("serial", "stopbit", -1, ini), 2);

    r = cli({"scan", "5", "5"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("Успешный поиск\n5 : запрос номера - получен номер = 5\n"),
              std::string::npos)
        << r.out;
}

// Output whose reader has gone (detect --apply | head -1) stops the search
// before anything is applied, and the run fails.
TEST_F(CliDetect, OutputWhoseReaderHasGoneStopsTheSearchBeforeApplying) {
    ASSERT_NO_FATAL_FAILURE(
        StartLine("[bus]\npacing = yes\n[device 5]\nbaud = 19200\nformat = 8N2\n", 20));
    ChildProcess cli;
    ASSERT_TRUE(
        cli.Start({MBT_CLI_PATH, "detect", "4", "6", "--apply", "--timeout", "30"}, dir, "", true));
    cli.ClosePipe();
    const ChildProcess::Result r = cli.Finish();
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("mbtester-cli: не удалось вывести результат: "), std::string::npos)
        << r.err;
    EXPECT_EQ(GetProfileInt("serial", "baudrate", -1, Settings()), -1) << "applied all the same";
    const std::string journal = Journal();
    EXPECT_EQ(journal.find("19200 8N2"), std::string::npos) << "searched on: " << journal;
}

// Ctrl-C, a kill, and the hang-up of a dropped SSH session all act as Stop.
class CliStopSignal : public CliEndToEndTest, public ::testing::WithParamInterface<int> {};

TEST_P(CliStopSignal, StopsTheScanAndLeavesTheFilesWhole) {
    SetTimeout(60000);
    const std::string before = ChildProcess::Slurp(Settings());
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "scan", "10", "20"}, dir));
    // Wait until the first request waits for its answer (the journal is
    // flushed line by line), then press Ctrl-C.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Journal().find("ожидаем ответа от устройства") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(kill(cli.Pid(), GetParam()), 0);
    const ChildProcess::Result r = cli.Finish(20000);

    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "операция прервана\n");
    EXPECT_EQ(r.out.find("Процесс сканирования\n10 : запрос номера - операция прервана\n\n"), 0u)
        << r.out;
    const std::string journal = Journal();
    EXPECT_NE(journal.find("[DEBUG] ModbusDataTransmitting: операция прервана пользователем \n"),
              std::string::npos);
    EXPECT_EQ(journal.find("# 11"), std::string::npos);
    const std::string last = "[DEBUG] ReadHoldingRegisters: ---------------------------------- \n";
    EXPECT_EQ(journal.rfind(last) + last.size(), journal.size()) << journal;
    EXPECT_EQ(GetProfileInt("scan", "start", 0, Settings()), 10);
    EXPECT_EQ(GetProfileInt("scan", "end", 0, Settings()), 20);
    EXPECT_EQ(GetProfileInt("modbus", "timeout", 0, Settings()), 60000);
    EXPECT_EQ(SerialDevicePath(3, Settings()), devicePath);
    const std::string after = ChildProcess::Slurp(Settings());
    std::istringstream lines(before);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_NE(after.find(line + "\n"), std::string::npos) << line << " lost:\n" << after;
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

// A device with registers of each type for read and write: f32 21.5 at 0
// (ABCD) and at 2 (CDAB), "Hello!" at 4..6, s16 -1 and -2 at 10 and 11, a
// free block at 2000..2009; input registers, coils and discrete inputs. A
// device that refuses every write, and one that takes registers by 16 only.
const char* const kRegisterLine = R"([bus]
pacing = yes

[device 7]
registers = 0-19, 2000-2009
values = 0:0x41AC, 3:0x41AC, 4:0x4865, 5:0x6C6C, 6:0x6F21, 10:0xFFFF, 11:0xFFFE
input = 0-9
input_f32 = 0:-3.25
input_text = 4:"PUMP-01"
coils = 0-31
coil_values = 19:1, 21:1
discrete = 0-7
discrete_values = 2:1

[device 8]
registers = 0-9
write_exception = 4

[device 9]
holding = 0-9
register_writes = 16
)";

class CliRegisters : public SimLineFixture {
protected:
    void SetUp() override { StartLine(kRegisterLine, 20); }
};

// Output with its time stamps and answer times made comparable: "<time>"
// for "07:08:09.123" and "2024-05-06T07:08:09.123", "N мс" and "_ms":N.
std::string Comparable(const std::string& text) {
    std::string out = std::regex_replace(
        text, std::regex("([0-9]{4}-[0-9]{2}-[0-9]{2}T)?[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}"),
        "<time>");
    out = std::regex_replace(out, std::regex("[0-9]+\\.[0-9] мс"), "N мс");
    return std::regex_replace(out, std::regex("_ms\":[0-9]+\\.[0-9]{3}"), "_ms\":N");
}

TEST_F(CliRegisters, ReadShowsEachValueAsItsTypeAndOrderReadIt) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"read", "7", "0"}, "    0  41AC  16812\n"},
        {{"read", "7", "0", "--type", "f32"}, "    0  41AC 0000  21.5\n"},
        {{"read", "7", "2", "--type", "f32", "--order", "CDAB"}, "    2  0000 41AC  21.5\n"},
        {{"read", "7", "0x0", "2", "--type", "f32", "--order", "CDAB"},
         "    0  41AC 0000  2.3559e-41\n    2  0000 41AC  21.5\n"},
        {{"read", "7", "4", "3", "--type", "str"}, "    4  4865 6C6C 6F21  Hello!\n"},
        {{"read", "7", "4", "3", "--type", "str", "--order", "BADC"},
         "    4  4865 6C6C 6F21  eHll!o\n"},
        {{"read", "7", "10", "2", "--type", "s16"}, "   10  FFFF  -1\n   11  FFFE  -2\n"},
        {{"read", "7", "10", "--type", "hex"}, "   10  FFFF  0xFFFF\n"},
        {{"read", "7", "10", "--type", "u32"}, "   10  FFFF FFFE  4294967294\n"},
        {{"read", "7", "0", "--table", "input", "--type", "f32"}, "    0  C050 0000  -3.25\n"},
        {{"read", "7", "4", "4", "--table", "input", "--type", "str"},
         "    4  5055 4D50 2D30 3100  PUMP-01\n"},
        {{"read", "7", "19", "3", "--table", "coils"}, "   19  1\n   20  0\n   21  1\n"},
        {{"read", "7", "1", "2", "--table", "discrete"}, "    1  0\n    2  1\n"},
    };
    for (const auto& c : cases) {
        const ChildProcess::Result r = Cli(c.args);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
    // Successful reads are counted in the journal, not traced.
    const std::string journal = Journal();
    EXPECT_NE(journal.find("[DEBUG] RegisterSession : устройство 7, таблица holding, адреса "
                           "4..6 (регистров: 3)\n"),
              std::string::npos)
        << journal;
    EXPECT_EQ(journal.find("ModbusDataTransmitting"), std::string::npos) << journal;
}

TEST_F(CliRegisters, ReadExportsCsvRowsAndJsonLines) {
    ChildProcess::Result r = Cli({"read", "7", "10", "2", "--type", "s16", "--format", "csv"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Comparable(r.out),
              "poll,time,address,raw,value,error\n"
              "1,<time>,10,FFFF,-1,\n"
              "1,<time>,11,FFFE,-2,\n");
    EXPECT_EQ(r.err, "");

    r = Cli({"read", "7", "0", "--type", "f32", "--format=json"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Comparable(r.out),
              "{\"type\":\"read\",\"poll\":1,\"time\":\"<time>\",\"result\":\"ok\","
              "\"values\":[{\"address\":0,\"raw\":[16812,0],\"value\":21.5,\"text\":\"21.5\"}]}\n"
              "{\"type\":\"statistics\",\"end\":\"count\",\"requests\":1,\"answers\":1,"
              "\"timeouts\":0,\"damaged\":0,\"other_failures\":0,\"exceptions\":[],"
              "\"shortest_ms\":N,\"mean_ms\":N,\"longest_ms\":N}\n");

    // Text is a string, hex the number its register holds.
    r = Cli({"read", "7", "4", "3", "--type", "str", "--format", "json"});
    EXPECT_NE(r.out.find("\"raw\":[18533,27756,28449],\"value\":\"Hello!\",\"text\":\"Hello!\""),
              std::string::npos)
        << r.out;
    r = Cli({"read", "7", "10", "--type", "hex", "--format", "json"});
    EXPECT_NE(r.out.find("\"raw\":[65535],\"value\":65535,\"text\":\"0xFFFF\""), std::string::npos)
        << r.out;
    // Bits are numbers 0 and 1.
    r = Cli({"read", "7", "20", "2", "--table", "coils", "--format", "json"});
    EXPECT_NE(r.out.find("\"values\":[{\"address\":20,\"raw\":[0],\"value\":0,\"text\":\"0\"},"
                         "{\"address\":21,\"raw\":[1],\"value\":1,\"text\":\"1\"}]}\n"),
              std::string::npos)
        << r.out;
}

// An address outside the device's map: the exception by its name on
// stderr, in the JSON object and in the journal, and exit status 1.
TEST_F(CliRegisters, ExceptionIsNamedAndFailsTheRun) {
    ChildProcess::Result r = Cli({"read", "7", "500"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "недопустимый адрес данных (исключение 2)\n");

    r = Cli({"read", "7", "19", "2", "--format", "json"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(Comparable(r.out),
              "{\"type\":\"read\",\"poll\":1,\"time\":\"<time>\",\"result\":\"logical_error\","
              "\"exception\":2,\"error\":\"недопустимый адрес данных (исключение 2)\"}\n"
              "{\"type\":\"statistics\",\"end\":\"count\",\"requests\":1,\"answers\":1,"
              "\"timeouts\":0,\"damaged\":0,\"other_failures\":0,\"exceptions\":[{\"code\":2,"
              "\"name\":\"недопустимый адрес данных\",\"count\":1}],\"shortest_ms\":N,"
              "\"mean_ms\":N,\"longest_ms\":N}\n");
    EXPECT_EQ(r.err, "недопустимый адрес данных (исключение 2)\n");

    const std::string journal = Journal();
    EXPECT_NE(journal.find("[ERROR] RegisterSession : чтение holding адреса 19..20: недопустимый "
                           "адрес данных (исключение 2)\n"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("[DEBUG] RegisterSession : итог: запросов 1, ответов 1, без ответа 0, "
                           "повреждённых 0, других отказов 0, исключений 1 (недопустимый адрес "
                           "данных: 1)\n"),
              std::string::npos);
}

TEST_F(CliRegisters, PollReadsItsCountWithTimeStampsAndSumsUp) {
    ChildProcess::Result r =
        Cli({"read", "7", "0", "--type", "f32", "--poll", "100", "--count", "3"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(Comparable(r.out),
              "<time>      0  41AC 0000  21.5\n"
              "<time>      0  41AC 0000  21.5\n"
              "<time>      0  41AC 0000  21.5\n"
              "\n"
              "Итог: опрос завершён, чтений 3\n"
              "запросов 3, ответов 3, без ответа 0, повреждённых 0, других отказов 0, "
              "исключений 0\n"
              "время ответа: наименьшее N мс, среднее N мс, наибольшее N мс\n");
    EXPECT_EQ(r.err, "");

    // Every poll fails and the poll goes on; CSV keeps stdout to its rows.
    r = Cli({"read", "7", "19", "2", "--poll", "100", "--count", "2", "--format", "csv"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(Comparable(r.out),
              "poll,time,address,raw,value,error\n"
              "1,<time>,,,,недопустимый адрес данных (исключение 2)\n"
              "2,<time>,,,,недопустимый адрес данных (исключение 2)\n");
    EXPECT_EQ(Comparable(r.err),
              "<time>  недопустимый адрес данных (исключение 2)\n"
              "<time>  недопустимый адрес данных (исключение 2)\n"
              "Итог: опрос завершён, чтений 2\n"
              "запросов 2, ответов 2, без ответа 0, повреждённых 0, других отказов 0, "
              "исключений 2 (недопустимый адрес данных: 2)\n"
              "время ответа: наименьшее N мс, среднее N мс, наибольшее N мс\n");
}

// A poll without a count ends by Ctrl-C (or SIGTERM, SIGHUP) as its normal
// end: the statistics, exit status 0, the journal block whole.
TEST_F(CliRegisters, OpenPollEndsByStopSignalWithItsStatistics) {
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "read", "7", "10", "--poll", "100", "--format", "json"},
                          dir, "", true));
    const std::optional<std::string> first = cli.ReadLine(20000);
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->find("\"poll\":1,"), std::string::npos) << *first;
    ASSERT_EQ(kill(cli.Pid(), SIGINT), 0);
    const ChildProcess::Result r = cli.Finish(20000);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::string last;
    while (const std::optional<std::string> line = cli.ReadLine(5000)) last = *line;
    EXPECT_EQ(last.rfind("{\"type\":\"statistics\",\"end\":\"stopped\",", 0), 0u) << last;
    const std::string journal = Journal();
    EXPECT_NE(journal.find("[DEBUG] RegisterSession : опрос остановлен, чтений: "),
              std::string::npos)
        << journal;
    const std::string end = std::string("-----------------------------------------------\n");
    EXPECT_EQ(journal.substr(journal.size() - end.size()), end);
}

// A poll stopped while its first request waits for a device that never
// answers got nothing: a script sees it by the exit status, a user by the
// line on stderr.
TEST_F(CliRegisters, PollStoppedBeforeAnyAnswerFails) {
    SetTimeout(10000);
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "read", "5", "0", "--poll", "100", "--format", "json"},
                          dir, "", true));
    // The poll has begun once the journal says so; its request follows at once.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Journal().find("RegisterSession : опрос каждые") == std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(kill(cli.Pid(), SIGINT), 0);
    const ChildProcess::Result r = cli.Finish(20000);
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.err, "опрос остановлен до первого ответа\n");
    std::string last;
    while (const std::optional<std::string> line = cli.ReadLine(5000)) last = *line;
    EXPECT_EQ(last.rfind("{\"type\":\"statistics\",\"end\":\"stopped\",", 0), 0u) << last;
    EXPECT_NE(last.find("\"answers\":0,"), std::string::npos) << last;
}

// A port that does not open ends a poll before it begins: its reason as the
// other commands give it, and in JSON the closing object says so.
TEST_F(CliRegisters, PortThatDoesNotOpenEndsThePoll) {
    const std::string missing = dir + "/ttyMissing";
    ASSERT_TRUE(SetSerialDevicePath(3, missing, Settings()));
    const ChildProcess::Result r = Cli({"read", "7", "0", "--poll", "100", "--format", "json"});
    EXPECT_EQ(r.exitStatus, 1);
    const std::string why = "порт 3 (" + missing + "): Нет устройства " + missing;
    EXPECT_EQ(r.err.rfind("ошибка ввода-вывода\n" + why, 0), 0u) << r.err;
    EXPECT_EQ(r.out.rfind("{\"type\":\"statistics\",\"end\":\"port_failed\",\"error\":\"" + why, 0),
              0u)
        << r.out;
    EXPECT_NE(Journal().find("[ERROR] RegisterSession : порт не открыт: " + why),
              std::string::npos);
}

// A reader that went away (`| head -1`) ends an open poll.
TEST_F(CliRegisters, PollWhoseReaderHasGoneEnds) {
    ChildProcess cli;
    ASSERT_TRUE(cli.Start({MBT_CLI_PATH, "read", "7", "0", "--poll", "100"}, dir, "", true));
    ASSERT_TRUE(cli.ReadLine(20000).has_value());
    cli.ClosePipe();
    const ChildProcess::Result r = cli.Finish(20000);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("mbtester-cli: не удалось вывести результат: "), std::string::npos)
        << r.err;
    EXPECT_NE(Journal().find("[DEBUG] RegisterSession : опрос остановлен"), std::string::npos);
}

// write: the values go out with the function the command chose, the
// registers are read back, and the run says whether the device took them.
TEST_F(CliRegisters, WriteReadsBackWhatItWrote) {
    // Answered from a pipe: the question's line ends before what follows.
    const auto ask = [](const std::string& what) {
        return "Поменять значение: " + what + "\nВы уверены? [y/n] \n";
    };
    const struct {
        std::vector<std::string> args;
        std::string input;
        int exitStatus;
        std::string out, err;
    } cases[] = {
        {{"write", "7", "2000", "21.5", "--type", "f32", "-y"},
         "",
         0,
         "записано и прочитано: 21.5\n",
         ""},
        {{"write", "7", "2002", "1", "2", "0x10", "--function", "16"},
         "да\n",
         0,
         "записано и прочитано: 1, 2, 16\n",
         ask("Запись в устройство 7: регистры хранения 2002..2004, функция 16, значения 1, 2, "
             "0x10")},
        {{"write", "7", "2005", "Hi!", "--type", "str", "--order", "BADC", "-y"},
         "",
         0,
         "записано и прочитано: Hi!\n",
         ""},
        {{"write", "7", "2006", "-300", "--type", "s16", "-y"},
         "",
         0,
         "записано и прочитано: -300\n",
         ""},
        {{"write", "7", "24", "1", "0", "1", "--table", "coils", "-y"},
         "",
         0,
         "записано и прочитано: 1, 0, 1\n",
         ""},
        {{"write", "7", "20", "1", "--table", "coils", "-y"},
         "",
         0,
         "записано и прочитано: 1\n",
         ""},
        // A device that takes its registers by 16 only: 06 is refused, 16 forced goes.
        {{"write", "9", "3", "5", "-y"},
         "",
         1,
         "",
         "запись не выполнена: недопустимая функция (исключение 1)\n"
         "устройство не принимает функцию 6: повторите с --function 16\n"},
        {{"write", "9", "3", "5", "--function", "16", "-y"},
         "",
         0,
         "записано и прочитано: 5\n",
         ""},
        {{"write", "7", "2000", "0"},
         "n\n",
         1,
         "",
         ask("Запись в устройство 7: регистр хранения 2000, функция 6, значение 0") +
             "ничего не сделано\n"},
        {{"write", "8", "0", "1", "2", "-y"},
         "",
         1,
         "",
         "запись не выполнена: отказ устройства (исключение 4)\n"},
        // Nobody answers at 5: the request went out, so it may have been done.
        {{"write", "5", "0", "1", "-y"},
         "",
         1,
         "",
         "запись не подтверждена: устройство могло выполнить запись: ответ не получен\n"},
        // A factory reset: the device takes it, and then reads otherwise.
        {{"write", "7", "1000", "0xFFFF", "0xFFFF", "-y"},
         "",
         1,
         "",
         "устройство вернуло другое значение: 7, 0\n"},
    };
    for (const auto& c : cases) {
        const ChildProcess::Result r = Cli(c.args, c.input);
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args[2] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
    }
    // What the device holds now, as another run reads it.
    ChildProcess::Result r = Cli({"read", "7", "2000", "7"});
    EXPECT_EQ(r.out,
              " 2000  41AC  16812\n 2001  0000  0\n 2002  0001  1\n 2003  0002  2\n"
              " 2004  0010  16\n 2005  6948  26952\n 2006  FED4  65236\n");
    r = Cli({"read", "7", "19", "8", "--table", "coils"});
    EXPECT_EQ(r.out,
              "   19  1\n   20  1\n   21  1\n   22  0\n   23  0\n   24  1\n   25  0\n"
              "   26  1\n");
    const std::string journal = Journal();
    EXPECT_NE(journal.find(
                  "[DEBUG] RegisterSession : запись: устройство 7, функция 16, адреса 2000..2001, "
                  "значения 0x41AC 0x0000\n[DEBUG] RegisterSession : запись выполнена\n"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("[ERROR] RegisterSession : запись не выполнена: отказ устройства "
                           "(исключение 4)\n"),
              std::string::npos);
    EXPECT_NE(journal.find("[DEBUG] RegisterSession : запись: устройство 7, функция 6, адрес "
                           "2006, значения 0xFED4\n[DEBUG] RegisterSession : запись выполнена\n"),
              std::string::npos);
    EXPECT_NE(journal.find("запись: устройство 7, функция 15, адреса 24..26, значения 1 0 1\n"),
              std::string::npos);
    EXPECT_EQ(journal.find("функция 6, адрес 2000,"), std::string::npos)
        << "a declined write was journaled";
}

// A text of an even length ends with its last register: the device's text
// goes on in the registers after it until their first NUL ("Hi" over
// "Hello!" at 4..6 reads "Hillo!"), and the write says so instead of
// reporting "Hi".
TEST_F(CliRegisters, TextWriteReadsOnToWhereTheDeviceTextEnds) {
    const struct {
        std::vector<std::string> args;
        int exitStatus;
        std::string out, err;
    } cases[] = {
        {{"write", "7", "4", "Hi", "--type", "str", "-y"},
         1,
         "",
         "записано, но текст продолжается в регистрах 5..6: Hillo!\n"},
        // Register 7 holds the NUL: the text ends where it was written.
        {{"write", "7", "4", "Hello!", "--type", "str", "-y"},
         0,
         "записано и прочитано: Hello!\n",
         ""},
        // 2009 is the device's last register: its text ends there.
        {{"write", "7", "2008", "ABCD", "--type", "str", "-y"},
         0,
         "записано и прочитано: ABCD\n",
         ""},
    };
    for (const auto& c : cases) {
        const ChildProcess::Result r = Cli(c.args, "");
        EXPECT_EQ(r.exitStatus, c.exitStatus) << c.args[3] << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args[3];
        EXPECT_EQ(r.err, c.err) << c.args[3];
    }
}

// Usage errors are refused before anything is touched.
TEST(CliUsage, ExitsWithTwoAndTouchesNothing) {
    char pattern[] = "/tmp/mbt-cli-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::vector<std::vector<std::string>> cases = {
        {},        {"scan", "9", "3"}, {"reset", "0"},         {"change", "1", "x"},
        {"bogus"}, {"-q", "settings"}, {"read", "7", "65536"}, {"write", "7", "0", "x"}};
    for (std::vector<std::string> args : cases) {
        args.insert(args.begin(), MBT_CLI_PATH);
        ChildProcess cli;
        ASSERT_TRUE(cli.Start(args, dir));
        const ChildProcess::Result r = cli.Finish();
        EXPECT_EQ(r.exitStatus, 2) << args.size();
        EXPECT_EQ(r.err.rfind("mbtester-cli: ", 0), 0u) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // A request for help wins wherever it stands, even after an error.
    const std::vector<std::vector<std::string>> helpCases = {{"--help"}, {"--bogus", "-h"}};
    for (std::vector<std::string> args : helpCases) {
        args.insert(args.begin(), MBT_CLI_PATH);
        ChildProcess help;
        ASSERT_TRUE(help.Start(args, dir));
        const ChildProcess::Result r = help.Finish();
        EXPECT_EQ(r.exitStatus, 0) << args.back();
        EXPECT_NE(r.out.find("scan FROM TO"), std::string::npos) << args.back();
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".child-", 0), 0u) << entry.path();
    }
    std::filesystem::remove_all(dir);
}

// The scan of kLine through mbsim's Modbus TCP gateway, which answers
// exception 0x0B where the line gave no valid answer: what the terminal line
// shows, except that device 6, whose answers the gateway finds damaged, is
// as silent as address 5 and no longer strange.
std::string ScanOfTheLineBehindAModbusTcpGateway() {
    std::string text = kScanOfTheLine;
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    };
    replace("6 : запрос номера - некорректный ответ\n6 : запрос [1150:1160] - некорректный ответ\n",
            "6 : запрос номера- нет ответа\n");
    replace("6 : некорректный ответ\n", "");
    return text;
}

// mbsim serving its line behind a Modbus TCP gateway, COM3 mapped to
// "mbtcp://127.0.0.1:PORT". The gateway gives up on a device after 400 ms,
// far more than a device of the line needs even on a loaded machine; the
// master waits longer still, so that a silent address ends by the gateway's
// exception, not by the master's own time-out.
class CliModbusTcp : public SimLineFixture {
protected:
    // With `verbose` mbsim logs the gateway's connections (StopAndCountConnections).
    // The line's answers come whole, not paced: a paced answer comes from a
    // thread of mbsim that a loaded machine can hold up for longer than the
    // 4 ms of silence after which the gateway, as a real one at 9600 bit/s,
    // takes the answer as ended, and would then find it damaged.
    // `more`: further options of mbsim's gateway.
    void StartBehindGateway(std::string lineIni, int t35Ms, bool verbose = false,
                            const std::vector<std::string>& more = {}) {
        const std::string paced = "pacing = yes\n";
        if (const size_t at = lineIni.find(paced); at != std::string::npos)
            lineIni.replace(at, paced.size(), "pacing = no\n");
        std::vector<std::string> options = {"--mbtcp", "127.0.0.1:0", "--mbtcp-timeout-ms", "400"};
        options.insert(options.end(), more.begin(), more.end());
        if (verbose) options.push_back("-v");
        StartLine(lineIni, t35Ms, options);
        ASSERT_EQ(devicePath.rfind("mbtcp://127.0.0.1:", 0), 0u) << devicePath;
        SetTimeout(2000);
    }

    // Stops mbsim; the connections its gateway opened, by its log.
    int StopAndCountConnections() {
        EXPECT_EQ(kill(sim.Pid(), SIGTERM), 0);
        const ChildProcess::Result r = sim.Finish(10000);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        int count = 0;
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("mbtcp: connection ") != std::string::npos &&
                line.find(" opened") != std::string::npos)
                ++count;
        }
        return count;
    }
};

TEST_F(CliModbusTcp, ScanListsOnlyTheDevicesOfTheLine) {
    StartBehindGateway(kLine, 50, true);
    const ChildProcess::Result r = Cli({"scan", "1", "6"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, ScanOfTheLineBehindAModbusTcpGateway());
    const std::string journal = Journal();
    EXPECT_NE(journal.find("задаёт шлюз"), std::string::npos);
    EXPECT_NE(journal.find("[ERROR] ReadHoldingRegisters: исключение 11: шлюз: устройство не "
                           "ответило \n"),
              std::string::npos)
        << journal;
    // The request for address 5's number as it went on the wire: MBAP
    // header, unit 5, function 3, register 1000, count 1.
    EXPECT_NE(journal.find("[0][0][0][6][5][3][3][232][0][1]\n"), std::string::npos) << journal;
    EXPECT_EQ(StopAndCountConnections(), 1) << "one connection serves the whole scan";
}

TEST_F(CliModbusTcp, ReadAndWriteRegisters) {
    StartBehindGateway(kRegisterLine, 20);
    ChildProcess::Result r = Cli({"read", "7", "0", "--type", "f32"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "    0  41AC 0000  21.5\n");

    r = Cli({"write", "7", "2000", "21.5", "--type", "f32", "-y"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "записано и прочитано: 21.5\n");
    r = Cli({"read", "7", "2000", "--type", "f32"});
    EXPECT_EQ(r.out, " 2000  41AC 0000  21.5\n");

    // No device 5 on the line: the gateway's exception, by its name.
    r = Cli({"read", "5", "0"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "шлюз: устройство не ответило (исключение 11)\n");
}

// A gateway that serves one connection at a time (as many do) serves a scan
// that identifies what answered: the identification goes through the
// connection the scan holds instead of asking for a second one.
TEST_F(CliModbusTcp, ScanIdentifiesThroughTheConnectionItHolds) {
    std::ifstream demo(std::string(MBT_TEST_SOURCE_DIR) + "/../../sim/demo.ini");
    std::stringstream line;
    line << demo.rdbuf();
    ASSERT_FALSE(line.str().empty());
    StartBehindGateway(line.str(), 20, true, {"--mbtcp-connections", "1"});
    ASSERT_TRUE(WriteProfileString("scan", "identify", "yes", Settings()));
    const ChildProcess::Result r = Cli({"scan", "1", "5", "--format", "json"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.find("соединение"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"identification\": {\"result\":\"device_id\",\"function\":43,"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"identification\": {\"result\":\"server_id\",\"function\":17,"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(StopAndCountConnections(), 1) << "the scan and its identifications share one";
}

// Behind a gateway the search for line settings is refused, as behind a
// transparent one, and so is the monitor, which would hear nothing there;
// a script reading the monitor's JSON Lines still gets its summary.
TEST_F(CliModbusTcp, SearchAndMonitorAreRefused) {
    StartBehindGateway(kLine, 50);
    ChildProcess::Result r = Cli({"detect", "1", "5"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.err, std::string("mbtester-cli: ") + kSearchBehindGateway + "\n");

    r = Cli({"monitor", "--duration", "5"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("mbtester-cli: ") + kMonitorBehindModbusTcp + "\n");
    r = Cli({"monitor", "--duration", "5", "--format", "json"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out.rfind("{\"type\":\"summary\",\"end\":\"not_heard\",", 0), 0u) << r.out;
    EXPECT_NE(r.out.find(std::string("\"error\":\"") + kMonitorBehindModbusTcp + "\"}\n"),
              std::string::npos)
        << r.out;
}

// A Modbus TCP server of another make (pymodbus, tests/cli/PymodbusServer.py)
// in place of the gateway: its registers are read, its identification too,
// and its exception for an absent unit is named.
TEST(CliModbusTcpServer, ReadsTheRegistersOfAThirdPartyServer) {
    const std::string python = "/usr/bin/python3";
    const std::string script = std::string(MBT_TEST_SOURCE_DIR) + "/PymodbusServer.py";
    {
        ChildProcess probe;
        ASSERT_TRUE(probe.Start({python, "-c", "import pymodbus.server"}, "/tmp"));
        if (probe.Finish().exitStatus != 0) {
            const char* ci = getenv("CI");
            if (ci != nullptr && std::string(ci) == "true") {
                FAIL() << "pymodbus is not installed (scripts/install-deps.sh installs it)";
            }
            GTEST_SKIP() << "pymodbus is not installed: apt-get install python3-pymodbus to run "
                            "this test";
        }
    }
    char pattern[] = "/tmp/mbt-cli-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const uint16_t port = FreeLoopbackPort();
    ASSERT_NE(port, 0);
    ChildProcess server;
    ASSERT_TRUE(server.Start({python, script, std::to_string(port)}, dir));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ListensOnLoopback(port) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool listening = ListensOnLoopback(port);
    if (listening) {
        const std::string ini = dir + "/settings.ini";
        EXPECT_TRUE(SetSerialDevicePath(3, "MBTCP://127.0.0.1:" + std::to_string(port), ini));
        EXPECT_TRUE(WriteProfileString("modbus", "timeout", "2000", ini));
        ChildProcess read;
        EXPECT_TRUE(read.Start({MBT_CLI_PATH, "read", "1", "0", "3"}, dir));
        ChildProcess::Result r = read.Finish();
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, "    0  0064  100\n    1  0065  101\n    2  0066  102\n");

        ChildProcess identify;
        EXPECT_TRUE(identify.Start({MBT_CLI_PATH, "identify", "1"}, dir));
        r = identify.Finish();
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find("Производитель: Third Party Ltd\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Код изделия: TP-100\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Версия: 3.1\n"), std::string::npos) << r.out;

        ChildProcess absent;
        EXPECT_TRUE(absent.Start({MBT_CLI_PATH, "read", "5", "0"}, dir));
        r = absent.Finish();
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.err, "шлюз: устройство не ответило (исключение 11)\n");
    }
    ASSERT_EQ(kill(server.Pid(), SIGTERM), 0);
    const ChildProcess::Result stopped = server.Finish(10000);
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(listening) << "the pymodbus server does not listen on 127.0.0.1:" << port << ": "
                           << stopped.err;
}

}  // namespace

// The demo line's thermostat (device 1) takes registers by 16 only: the
// default 06 for one register is refused, and the refusal names the option
// that helps.
class CliDemoWrite : public SimLineFixture {
protected:
    void SetUp() override { StartDemoLine(20); }
};

TEST_F(CliDemoWrite, RefusedFunctionNamesTheOptionThatHelps) {
    ChildProcess::Result r = Cli({"write", "1", "0", "230", "-y"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "запись не выполнена: недопустимая функция (исключение 1)\n"
              "устройство не принимает функцию 6: повторите с --function 16\n");
    r = Cli({"write", "1", "0", "230", "--function", "16", "-y"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, "записано и прочитано: 230\n");
    // Another refusal is no function's fault: no hint.
    r = Cli({"write", "1", "100", "1", "--function", "16", "-y"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err.find("--function"), std::string::npos) << r.err;
}

// mbsim's demo line: devices 1 and 2 tell who they are by function 43/14
// (2 in two answers), 3 by function 17 only, 4 by neither.
class CliIdentify : public SimLineFixture {
protected:
    void SetUp() override { StartDemoLine(20); }
};

TEST_F(CliIdentify, NamesEachDeviceOfTheDemoLineByWhatItOffers) {
    const struct {
        const char* address;
        int exitStatus;
        std::string out;
        std::string err;
    } cases[] = {
        {"1", 0,
         "Функция 43/14, уровень соответствия 0x82\n"
         "Производитель: Example Climate\n"
         "Код изделия: RT-01\n"
         "Версия: 1.2.7\n"
         "Сайт производителя: http://climate.example.com/rt-01\n"
         "Название изделия: Room thermostat\n"
         "Модель: RT-01 wall mount\n"
         "Имя приложения: Office 12, heating zone 1\n",
         ""},
        {"2", 0,
         "Функция 43/14, уровень соответствия 0x82\n"
         "Производитель: Example Flow Instruments\n"
         "Код изделия: UFM-250\n"
         "Версия: 3.1.4\n"
         "Сайт производителя: http://flow.example.com/products/ultrasonic/ufm-250/documents\n"
         "Название изделия: Ultrasonic flow meter for water and heat metering\n"
         "Модель: UFM-250 DN50 PN16, remote converter with display\n"
         "Имя приложения: Boiler house 2, return line of the heating circuit, heat meter\n",
         ""},
        {"3", 0,
         "Функция 17 (функции 43/14 нет)\n"
         "Идентификатор: 50 03\n"
         "Индикатор работы: включён (0xFF)\n"
         "Дополнительные данные: CP-1450 circulation pump\n"
         "Данные (hex): 50 03 FF 43 50 2D 31 34 35 30 20 63 69 72 63 75 6C 61 74 69 6F 6E 20 70 "
         "75 6D 70\n",
         ""},
        {"4", 1, "", "функция не поддерживается\n"},
        {"5", 1, "", "нет ответа\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const ChildProcess::Result r = Cli({"identify", c.address});
        EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    const std::string journal = Journal();
    EXPECT_NE(journal.find("[DEBUG] RegisterSession : Начинаем идентификацию устройства\n"
                           "[DEBUG] RegisterSession : порт 3 ("),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("[DEBUG] RegisterSession : идентификация устройства 2: Модель: UFM-250 "
                           "DN50 PN16, remote converter with display\n"),
              std::string::npos);
    EXPECT_NE(journal.find("[DEBUG] RegisterSession : идентификация устройства 4: функция не "
                           "поддерживается\n"),
              std::string::npos);
    EXPECT_NE(journal.find("[ERROR] RegisterSession : идентификация устройства 5: нет ответа\n"),
              std::string::npos);
    // Device 2's objects took two requests after the basic ones: three in all.
    EXPECT_NE(journal.find("[DEBUG] RegisterSession : итог: запросов 3, ответов 3, без ответа 0"),
              std::string::npos);
}

TEST_F(CliIdentify, JsonIsOneObjectWithWhatTheDeviceSent) {
    ChildProcess::Result r = Cli({"identify", "2", "--format", "json"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"address\":2,\"result\":\"device_id\",\"function\":43,"
                          "\"conformity\":130,\"complete\":true,\"objects\":[{\"id\":0,\"name\":"
                          "\"VendorName\",\"value\":\"Example Flow Instruments\"},",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find("{\"id\":6,\"name\":\"UserApplicationName\",\"value\":\"Boiler house 2, "
                         "return line of the heating circuit, heat meter\"}]}\n"),
              std::string::npos)
        << r.out;

    r = Cli({"--format=json", "identify", "3"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("{\"address\":3,\"result\":\"server_id\",\"function\":17,\"server_id\":"
                          "\"50 03\",\"run_indicator\":\"on\",\"additional_data\":\"CP-1450 "
                          "circulation pump\",",
                          0),
              0u)
        << r.out;

    const struct {
        const char* address;
        std::string out;
    } failures[] = {
        {"4",
         "{\"address\":4,\"result\":\"unsupported\",\"error\":\"функция не поддерживается\"}\n"},
        {"5",
         "{\"address\":5,\"result\":\"no_answer\",\"function\":43,\"error\":\"нет ответа\"}\n"},
    };
    for (const auto& c : failures) {
        r = Cli({"identify", c.address, "--format", "json"});
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

// [scan] identify=yes: the scan's lists stay as they are; its export carries
// who the devices are.
TEST_F(CliIdentify, ScanExportCarriesTheIdentificationWhenAsked) {
    const ChildProcess::Result plain = Cli({"scan", "1", "5"});
    ASSERT_EQ(plain.exitStatus, 0) << plain.err;
    const ChildProcess::Result plainCsv = Cli({"scan", "1", "5", "--format", "csv"});
    ASSERT_TRUE(WriteProfileString("scan", "identify", "yes", Settings()));

    ChildProcess::Result r = Cli({"scan", "1", "5"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, plain.out);

    r = Cli({"scan", "1", "5", "--format", "csv"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::istringstream before(plainCsv.out), after(r.out);
    std::vector<std::string> rows;
    for (std::string a, b; std::getline(before, a) && std::getline(after, b);) {
        EXPECT_EQ(b.rfind(a + ",", 0), 0u) << b;
        rows.push_back(b.substr(a.size() + 1));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "ident_result,vendor,product_code,revision,vendor_url,product_name,"
                        "model_name,application_name,server_id,run_indicator,server_data,"
                        "ident_error",
                        "device_id,Example Climate,RT-01,1.2.7,http://climate.example.com/rt-01,"
                        "Room thermostat,RT-01 wall mount,\"Office 12, heating zone 1\",,,,",
                        "device_id,Example Flow Instruments,UFM-250,3.1.4,"
                        "http://flow.example.com/products/ultrasonic/ufm-250/documents,"
                        "Ultrasonic flow meter for water and heat metering,\"UFM-250 DN50 PN16, "
                        "remote converter with display\",\"Boiler house 2, return line of the "
                        "heating circuit, heat meter\",,,,",
                        "server_id,,,,,,,,50 03,on,CP-1450 circulation pump,",
                        "unsupported,,,,,,,,,,,функция не поддерживается", ",,,,,,,,,,,"}));

    r = Cli({"scan", "1", "5", "--format", "json"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("\"identification\": {\"result\":\"server_id\",\"function\":17,"
                         "\"server_id\":\"50 03\""),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("55 46 02 50"), std::string::npos)
        << "device 2 answers 43/14: function 17 is not asked";
}
