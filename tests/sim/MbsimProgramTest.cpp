// The mbsim program as a child process: first line, talking to it, clean
// shutdown on SIGTERM, errors for bad command lines and configs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "LoopbackServer.h"
#include "PtyTerminal.h"
#include "SimFrames.h"

namespace {

namespace fs = std::filesystem;

// A running mbsim with its stdout and stderr on pipes.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(MBSIM_PATH)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, MBSIM_PATH, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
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

    // All of stderr; call after Wait.
    std::string Stderr() {
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = read(err_, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }

private:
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
        BadStart{"TapOverAFile", {"--tap", "@file"}, 1, "not a symbolic link"},
        BadStart{"TcpWithoutAddress", {"--tcp"}, 2, "--tcp needs HOST:PORT"},
        BadStart{"TcpWithoutPort", {"--tcp", "127.0.0.1"}, 2, "is not HOST:PORT"},
        BadStart{
            "TcpOffLoopback", {"--tcp", "10.0.0.5:502"}, 2, "'10.0.0.5' is no loopback address"},
        BadStart{"TcpAndLink",
                 {"--tcp", "127.0.0.1:0", "--link", "@ttyMB"},
                 2,
                 "--link and --tcp exclude each other"}),
    [](const ::testing::TestParamInfo<BadStart>& info) { return std::string(info.param.name); });

TEST(MbsimHelp, PrintsUsage) {
    Child child({"--help"});
    EXPECT_EQ(child.FirstLine(),
              "usage: mbsim [--link PATH | --tcp HOST:PORT] [--tap PATH] [-v] [CONFIG]");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
