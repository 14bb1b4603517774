// The mbsim program as a child process: first line, talking to it, clean
// shutdown on SIGTERM, errors for bad command lines and configs; and an
// independent master, mbpoll, reading through its Modbus TCP gateway.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackServer.h"
#include "PtyTerminal.h"
#include "SimFrames.h"

namespace {

namespace fs = std::filesystem;

// A running mbsim (or `program`, a path) with its stdout and stderr on pipes.
class Child {
public:
    explicit Child(const std::vector<std::string>& args, const std::string& program = MBSIM_PATH) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }

    pid_t Pid() const { return pid_; }

    // The first line on stdout, without its line feed; empty if none came
    // within the bound.
    std::string FirstLine() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1) continue;
            char c;
            if (read(out_, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    // Waits for the exit (generous bound) and returns the exit status, or -1
    // when the child did not exit normally in time (it is then killed).
    int Wait() {
        // A child that never started: waitpid(-1) and kill(-1) would reach
        // every other process.
        if (pid_ <= 0) return -1;
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A child that hangs is ended, so that Stderr sees the end of its output.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return -1;
    }

    // All of stderr, and all of stdout after what FirstLine took; call after
    // Wait.
    std::string Stderr() { return ReadAll(err_); }
    std::string Stdout() { return ReadAll(out_); }

private:
    static std::string ReadAll(int fd) {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

class MbsimProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mbsim-prog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(MbsimProgram, ServesTheDemoLineAndStopsOnSigterm) {
    const std::string link = (dir / "ttyMB").string();
    Child child({"-v", "--link", link});
    ASSERT_GT(child.Pid(), 0);
    const std::string device = child.FirstLine();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << "first line: " << device;
    EXPECT_EQ(fs::read_symlink(link), device);
    {
        PtyTerminal master(link);
        ASSERT_TRUE(master.IsOpen());
        ASSERT_TRUE(master.Write(MakeFrame(2, ReadPdu(1000, 1))));
        EXPECT_EQ(master.Read(7), MakeFrame(2, ReadAnswer({5})));
    }
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "link left behind";
    EXPECT_NE(child.Stderr().find("<- 02 03 03 E8 00 01"), std::string::npos)
        << "-v did not log the request";
}

// With --tcp the line is served behind a gateway on loopback; its address is
// the first line.
TEST_F(MbsimProgram, ServesTheLineOverTcpAndStopsOnSigterm) {
    Child child({"-v", "--tcp", "127.0.0.1:0"});
    ASSERT_GT(child.Pid(), 0);
    const std::string address = child.FirstLine();
    const std::string prefix = "tcp://127.0.0.1:";
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << "first line: " << address;
    const int port = std::stoi(address.substr(prefix.size()));
    ASSERT_GT(port, 0);
    const int fd = loopback::StartConnect(static_cast<uint16_t>(port));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(loopback::PollsFor(fd, loopback::kWritable, 5000));
    ASSERT_TRUE(loopback::SendAll(fd, MakeFrame(2, ReadPdu(1000, 1))));
    EXPECT_EQ(loopback::Receive(fd, 7, 5000), MakeFrame(2, ReadAnswer({5})));
    close(fd);
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 0);
    const std::string log = child.Stderr();
    EXPECT_NE(log.find("<- 02 03 03 E8 00 01"), std::string::npos) << log;
    EXPECT_NE(log.find("on " + address), std::string::npos) << log;
}

// With --mbtcp the line is served behind a Modbus TCP gateway; its mbtcp://
// address is the first line, and its options reach it.
TEST_F(MbsimProgram, ServesTheLineBehindAModbusTcpGateway) {
    Child child({"-v", "--mbtcp", "127.0.0.1:0", "--mbtcp-silent", "--mbtcp-connections=1",
                 "--mbtcp-timeout-ms", "500", "--mbtcp-idle-ms", "60000"});
    ASSERT_GT(child.Pid(), 0);
    const std::string address = child.FirstLine();
    const std::string prefix = "mbtcp://127.0.0.1:";
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << "first line: " << address;
    const auto port = static_cast<uint16_t>(std::stoi(address.substr(prefix.size())));
    const int fd = loopback::StartConnect(port);
    ASSERT_TRUE(loopback::PollsFor(fd, loopback::kWritable, 5000));
    // Nobody at 9 and the gateway silent: the first answer is that of 2,
    // transaction 0x0102, unit 2, its address register reading 5.
    const std::vector<uint8_t> requests = {0x01, 0x01, 0, 0, 0, 6, 9, 0x03, 0x03, 0xE8, 0, 1,
                                           0x01, 0x02, 0, 0, 0, 6, 2, 0x03, 0x03, 0xE8, 0, 1};
    ASSERT_TRUE(loopback::SendAll(fd, requests));
    EXPECT_EQ(loopback::Receive(fd, 11, 5000),
              (std::vector<uint8_t>{0x01, 0x02, 0, 0, 0, 5, 2, 0x03, 0x02, 0x00, 0x05}));
    // One connection at a time.
    const int second = loopback::StartConnect(port);
    EXPECT_NE(loopback::ReadToEnd(second, 5000), loopback::End::Open);
    loopback::Close(second);
    loopback::Close(fd);
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 0);
    const std::string log = child.Stderr();
    EXPECT_NE(log.find("<- 02 03 03 E8 00 01"), std::string::npos) << log;
    EXPECT_NE(log.find("on " + address), std::string::npos) << log;
    EXPECT_NE(log.find("mbtcp: transaction 257, unit 9: no answer, nothing answered"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("mbtcp: 1 connections (1 refused"), std::string::npos) << log;
}

// The program of that name on $PATH; empty when there is none.
std::string OnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path == nullptr ? "" : path;
    for (size_t at = 0; at <= dirs.size();) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::string candidate = dirs.substr(at, end - at) + "/" + name;
        if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

// An independent master (mbpoll, Debian package mbpoll) reads holding
// registers of the demo line through the gateway, and takes the gateway's
// exception 0x0B for what it is.
TEST_F(MbsimProgram, MbpollReadsThroughTheModbusTcpGateway) {
    const std::string mbpoll = OnPath("mbpoll");
    if (mbpoll.empty()) GTEST_SKIP() << "mbpoll is not installed (scripts/install-deps.sh test)";
    Child sim({"--mbtcp", "127.0.0.1:0", "--mbtcp-timeout-ms", "500"});
    const std::string address = sim.FirstLine();
    const std::string prefix = "mbtcp://127.0.0.1:";
    ASSERT_EQ(address.rfind(prefix, 0), 0u) << "first line: " << address;
    const std::string port = address.substr(prefix.size());

    // Device 1, the thermostat: holding registers 0 to 3 (mbpoll counts from
    // 1): setpoint 215, mode 1, the hysteresis 0.5 as 0x3F00 0x0000.
    Child read(
        {"-m", "tcp", "-a", "1", "-t", "4", "-r", "1", "-c", "4", "-1", "127.0.0.1", "-p", port},
        mbpoll);
    EXPECT_EQ(read.Wait(), 0);
    const std::string values = read.Stdout();
    for (const char* line : {"[1]: \t215\n", "[2]: \t1\n", "[3]: \t16128\n", "[4]: \t0\n"}) {
        EXPECT_NE(values.find(line), std::string::npos) << line << " in:\n" << values;
    }

    Child none(
        {"-m", "tcp", "-a", "9", "-t", "4", "-r", "1", "-c", "1", "-1", "127.0.0.1", "-p", port},
        mbpoll);
    EXPECT_NE(none.Wait(), 0);
    const std::string failure = none.Stdout() + none.Stderr();
    EXPECT_NE(failure.find("Target device failed to respond"), std::string::npos) << failure;

    ASSERT_EQ(kill(sim.Pid(), SIGTERM), 0);
    EXPECT_EQ(sim.Wait(), 0);
}

// --tap: a second terminal that carries the line, both directions, for a
// listener; its link goes with mbsim.
TEST_F(MbsimProgram, ServesATapOfTheLine) {
    const std::string link = (dir / "ttyMB").string();
    const std::string tapLink = (dir / "ttyTAP").string();
    Child child({"-v", "--link", link, "--tap", tapLink});
    ASSERT_FALSE(child.FirstLine().empty());
    const std::string tapDevice = fs::read_symlink(tapLink).string();
    EXPECT_EQ(tapDevice.rfind("/dev/pts/", 0), 0u);
    EXPECT_NE(tapDevice, fs::read_symlink(link).string());
    {
        PtyTerminal listener(tapLink);
        ASSERT_TRUE(listener.IsOpen());
        // The tap learns of its listener from the open; give it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PtyTerminal master(link);
        ASSERT_TRUE(master.Write(MakeFrame(2, ReadPdu(1000, 1))));
        EXPECT_EQ(master.Read(7), MakeFrame(2, ReadAnswer({5})));
        EXPECT_EQ(listener.Read(15),
                  Concat(MakeFrame(2, ReadPdu(1000, 1)), MakeFrame(2, ReadAnswer({5}))));
    }
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tapLink))) << "tap link left behind";
    const std::string log = child.Stderr();
    EXPECT_NE(log.find("mbsim: tap " + tapDevice + " at " + tapLink), std::string::npos) << log;
    EXPECT_NE(log.find("tap carried 15 bytes, dropped 0 unread"), std::string::npos) << log;
}

// --poll: a second master reads the devices in turn, so that a listener on the
// tap hears requests and their answers while nobody opens the line.
TEST_F(MbsimProgram, ASecondMasterPollsTheLineForTheTap) {
    const std::string link = (dir / "ttyMB").string();
    const std::string tapLink = (dir / "ttyTAP").string();
    Child child({"--link", link, "--tap", tapLink, "--poll", "100"});
    ASSERT_FALSE(child.FirstLine().empty());
    {
        PtyTerminal listener(tapLink);
        ASSERT_TRUE(listener.IsOpen());
        // Each of the demo's four devices once, whichever the listener hears first.
        const std::vector<uint8_t> heard = listener.Read(200, 3000);
        const auto contains = [&heard](const std::vector<uint8_t>& bytes) {
            return std::search(heard.begin(), heard.end(), bytes.begin(), bytes.end()) !=
                   heard.end();
        };
        // Device 1 answers its address, device 2 reports 5 (the demo's faults).
        EXPECT_TRUE(
            contains(Concat(MakeFrame(1, ReadPdu(1000, 1)), MakeFrame(1, ReadAnswer({1})))));
        EXPECT_TRUE(
            contains(Concat(MakeFrame(2, ReadPdu(1000, 1)), MakeFrame(2, ReadAnswer({5})))));
    }
    ASSERT_EQ(kill(child.Pid(), SIGTERM), 0);
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_NE(child.Stderr().find("a second master polls the line every 100 ms"),
              std::string::npos);
}

TEST_F(MbsimProgram, ReadsTheConfigGiven) {
    const fs::path config = dir / "line.ini";
    std::ofstream(config) << "[bus]\nbaud = 19200\n[device 200]\nreports = 201\n";
    Child child({config.string()});
    const std::string device = child.FirstLine();
    ASSERT_FALSE(device.empty());
    {
        PtyTerminal master(device);
        ASSERT_TRUE(master.Write(MakeFrame(200, ReadPdu(1000, 1))));
        EXPECT_EQ(master.Read(7), MakeFrame(200, ReadAnswer({201})));
    }
    ASSERT_EQ(kill(child.Pid(), SIGINT), 0);
    EXPECT_EQ(child.Wait(), 0);
}

struct BadStart {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the test's folder
    int status;
    const char* stderrPart;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const BadStart& c, std::ostream* os) { *os << c.name; }

class MbsimBadStart : public MbsimProgram, public ::testing::WithParamInterface<BadStart> {};

TEST_P(MbsimBadStart, ExitsWithAClearMessage) {
    std::ofstream(dir / "bad.ini") << "[bus]\nbaud = 9600\n\n[device 1]\ndelay = 5\n";
    std::ofstream(dir / "file") << "keep";
    fs::create_directory(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::vector<std::string> args;
    for (std::string arg : GetParam().args) {
        if (arg.front() == '@') arg = (dir / arg.substr(1)).string();
        args.push_back(arg);
    }
    Child child(args);
    EXPECT_EQ(child.Wait(), GetParam().status);
    EXPECT_NE(child.Stderr().find(GetParam().stderrPart), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "file")));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, MbsimBadStart,
    ::testing::Values(
        BadStart{
            "BadConfigNamesLineAndKey", {"@bad.ini"}, 2, "bad.ini:5: key 'delay': unknown key"},
        BadStart{"MissingConfig", {"@none.ini"}, 2, "none.ini: cannot read"},
        BadStart{"ConfigIsAFolder", {"@folder"}, 2, "folder: not a regular file"},
        BadStart{"ConfigIsAFifo", {"@fifo"}, 2, "fifo: not a regular file"},
        BadStart{"ConfigIsADevice", {"/dev/null"}, 2, "/dev/null: not a regular file"},
        BadStart{"UnknownOption", {"--fast"}, 2, "unknown option --fast"},
        BadStart{"LinkWithoutPath", {"--link"}, 2, "--link needs a PATH"},
        BadStart{"TwoConfigs", {"@bad.ini", "@bad.ini"}, 2, "only one CONFIG"},
        BadStart{"LinkOverAFile", {"--link", "@file"}, 1, "not a symbolic link"},
        BadStart{"TapWithoutPath", {"--tap"}, 2, "--tap needs a PATH"},
        BadStart{"PollWithoutTap", {"--poll", "500"}, 2, "--poll needs --tap"},
        BadStart{"PollTooFast",
                 {"--tap", "@tap", "--poll", "10"},
                 2,
                 "--poll needs a whole number from 100 to 60000"},
        BadStart{"TapOverAFile", {"--tap", "@file"}, 1, "not a symbolic link"},
        BadStart{"TcpWithoutAddress", {"--tcp"}, 2, "--tcp needs HOST:PORT"},
        BadStart{"TcpWithoutPort", {"--tcp", "127.0.0.1"}, 2, "is not HOST:PORT"},
        BadStart{
            "TcpOffLoopback", {"--tcp", "10.0.0.5:502"}, 2, "'10.0.0.5' is no loopback address"},
        BadStart{"TcpAndLink",
                 {"--tcp", "127.0.0.1:0", "--link", "@ttyMB"},
                 2,
                 "--link and --tcp exclude each other"},
        BadStart{"MbtcpWithoutAddress", {"--mbtcp"}, 2, "--mbtcp needs HOST:PORT"},
        BadStart{"MbtcpOffLoopback",
                 {"--mbtcp", "192.168.1.5:502"},
                 2,
                 "--mbtcp: '192.168.1.5' is no loopback address"},
        BadStart{"MbtcpAndLink",
                 {"--mbtcp", "127.0.0.1:0", "--link", "@ttyMB"},
                 2,
                 "--link and --mbtcp exclude each other"},
        BadStart{"TcpAndMbtcp",
                 {"--tcp", "127.0.0.1:0", "--mbtcp", "127.0.0.1:0"},
                 2,
                 "--tcp and --mbtcp exclude each other"},
        BadStart{
            "GatewayOptionWithoutMbtcp", {"--mbtcp-silent"}, 2, "--mbtcp-silent needs --mbtcp"},
        BadStart{"NoConnectionAllowed",
                 {"--mbtcp", "127.0.0.1:0", "--mbtcp-connections", "0"},
                 2,
                 "--mbtcp-connections needs a whole number from 1 to 1000"},
        BadStart{"TimeoutNotANumber",
                 {"--mbtcp", "127.0.0.1:0", "--mbtcp-timeout-ms=soon"},
                 2,
                 "--mbtcp-timeout-ms needs a whole number from 1 to 60000"},
        BadStart{"IdleWithoutValue",
                 {"--mbtcp", "127.0.0.1:0", "--mbtcp-idle-ms"},
                 2,
                 "--mbtcp-idle-ms needs a whole number from 0 to 86400000"}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return std::string(info.param.name); });

TEST(MbsimHelp, PrintsUsage) {
    Child child({"--help"});
    EXPECT_EQ(child.FirstLine(),
              "usage: mbsim [--link PATH | --tcp HOST:PORT | --mbtcp HOST:PORT [GATEWAY OPTIONS]]");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
