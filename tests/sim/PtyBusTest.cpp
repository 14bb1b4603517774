// The simulated line on a real pseudo-terminal, end to end.
#include "sim/PtyBus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <fcntl.h>
#include <unistd.h>
#include <time.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "PtyTerminal.h"
#include "SimFrames.h"
#include "serial/Rs232.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

class PtyBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mbsim-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::shared_ptr<DeviceBus> Line(bool pacing = false) {
        BusConfig config;
        config.pacing = pacing;
        DeviceConfig device;
        device.name = "1";
        device.address = device.factoryAddress = 1;
        config.devices.push_back(device);
        return std::make_shared<DeviceBus>(config);
    }

    fs::path dir;
};

TEST_F(PtyBusTest, AnswersAcrossReopensAndCleansUp) {
    PtyBus pty(Line());
    std::string error;
    const std::string link = (dir / "ttyMB").string();
    ASSERT_TRUE(pty.Start(link, &error)) << error;
    ASSERT_FALSE(pty.SlavePath().empty());
    EXPECT_EQ(fs::read_symlink(link), pty.SlavePath());

    // A master opens the port afresh for every request.
    for (uint16_t newAddress : {7, 1}) {
        const uint8_t address = newAddress == 7 ? 1 : 7;
        PtyTerminal master(link);
        ASSERT_TRUE(master.IsOpen());
        ASSERT_TRUE(master.Write(MakeFrame(address, WritePdu(1000, {newAddress}))));
        EXPECT_EQ(master.Read(8), MakeFrame(address, WriteEcho(1000, 1)));
    }
    {
        PtyTerminal master(pty.SlavePath());
        ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
        EXPECT_EQ(master.Read(7), MakeFrame(1, ReadAnswer({1})));
        // A frame with a bad CRC and one for nobody are not answered.
        Bytes bad = MakeFrame(1, ReadPdu(1000, 1));
        bad[2] ^= 0x40;
        ASSERT_TRUE(master.Write(bad));
        EXPECT_TRUE(master.Read(1, 300).empty());
        ASSERT_TRUE(master.Write(MakeFrame(9, ReadPdu(1000, 1))));
        EXPECT_TRUE(master.Read(1, 300).empty());
    }
    const PtyBusStats stats = pty.Stats();
    EXPECT_EQ(stats.requests, 5u);
    EXPECT_EQ(stats.answers, 3u);
    EXPECT_EQ(stats.bytesSent, 8u + 8u + 7u);

    pty.Stop();
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "link left behind";
}

// The bus reads the master's settings off the terminal: speed, stop bits and
// odd parity tell, but the kernel clears PARENB on a pseudo-terminal, so a
// master at even parity looks like one without parity.
TEST_F(PtyBusTest, TellsTheMastersSpeedStopBitsAndOddParityButNotEvenFromNone) {
    BusConfig config;
    struct Listener {
        uint8_t address;
        int32_t baud;
        CharFormat format;
    };
    for (const Listener& l : {Listener{1, 19200, {8, 'N', 2}}, Listener{2, 9600, {8, 'O', 1}},
                              Listener{3, 9600, {8, 'E', 1}}}) {
        DeviceConfig device;
        device.name = std::to_string(l.address);
        device.address = device.factoryAddress = l.address;
        device.baud = l.baud;
        device.format = l.format;
        config.devices.push_back(device);
    }
    PtyBus pty(std::make_shared<DeviceBus>(config));
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;

    enum Heard { Clean, Garbled, Nothing };
    struct Case {
        LineParameters master;  // rate, data bits, parity (1 odd, 2 even), stop bits (2 two)
        uint8_t address;
        Heard heard;
    };
    const Case cases[] = {
        {{19200, 8, 0, 2}, 1, Clean},  {{19200, 8, 0, 0}, 1, Garbled},
        {{9600, 8, 0, 2}, 1, Nothing}, {{9600, 8, 1, 0}, 2, Clean},
        {{9600, 8, 0, 0}, 2, Garbled}, {{9600, 8, 2, 0}, 2, Garbled},
        {{9600, 8, 2, 0}, 3, Clean},   {{9600, 8, 1, 0}, 3, Garbled},
        {{9600, 8, 0, 0}, 3, Clean},  // even parity cannot be told from none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.master.baudRate) + " parity " +
                     std::to_string(c.master.parity) + " stop " +
                     std::to_string(c.master.stopBits) + " to " + std::to_string(c.address));
        PtyTerminal master(pty.SlavePath());
        ASSERT_TRUE(master.SetLine(c.master));
        ASSERT_TRUE(master.Write(MakeFrame(c.address, ReadPdu(1000, 1))));
        const Bytes answer = master.Read(7, c.heard == Nothing ? 300 : 5000);
        if (c.heard == Nothing) {
            EXPECT_TRUE(answer.empty());
        } else {
            ASSERT_EQ(answer.size(), 7u);
            EXPECT_EQ(FrameCrcOk(answer.data(), answer.size()), c.heard == Clean);
        }
    }
}

// A master that never sets the line (a raw terminal) talks at the settings
// the bus gave the terminal: its own.
TEST_F(PtyBusTest, MasterThatNeverSetsTheLineIsHeardAtTheBussSettings) {
    BusConfig config;
    config.baud = 4800;
    config.format = CharFormat{8, 'O', 2};
    config.checkLine = true;
    DeviceConfig device;
    device.name = "1";
    device.address = device.factoryAddress = 1;
    config.devices.push_back(device);
    PtyBus pty(std::make_shared<DeviceBus>(config));
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
    EXPECT_EQ(master.Read(7), MakeFrame(1, ReadAnswer({1})));
}

// A program that reads the terminal's speed the old way (cfgetospeed, as
// Wine's serial driver does) sees the standard code of a standard rate; a
// rate without one comes as the number it is.
TEST_F(PtyBusTest, SpeedOfTheTerminalReadsTheOldWayAtStandardRates) {
    constexpr speed_t kOtherRate = 0010000;  // BOTHER of the kernel's own header
    const struct {
        int32_t baud;
        speed_t code;
    } cases[] = {{9600, B9600}, {115200, B115200}, {1200, B1200}, {250000, kOtherRate}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        BusConfig config;
        config.baud = c.baud;
        PtyBus pty(std::make_shared<DeviceBus>(config));
        std::string error;
        ASSERT_TRUE(pty.Start("", &error)) << error;
        const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios line{};
        ASSERT_EQ(tcgetattr(fd, &line), 0);
        EXPECT_EQ(cfgetospeed(&line), c.code);
        close(fd);
    }
}

TEST_F(PtyBusTest, PacedAnswerArrivesWhole) {
    PtyBus pty(Line(true));
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1150, 11))));
    EXPECT_EQ(master.Read(27), MakeFrame(1, ReadAnswer(std::vector<uint16_t>(11))));
}

TEST_F(PtyBusTest, FrameLogSeesRequestAndAnswer) {
    PtyBus pty(Line());
    std::mutex mutex;
    std::vector<FrameEvent> events;
    pty.SetFrameLog([&](const FrameEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    });
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
    ASSERT_EQ(master.Read(7).size(), 7u);
    pty.Stop();

    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].direction, FrameEvent::feReceived);
    EXPECT_EQ(events[0].bytes, MakeFrame(1, ReadPdu(1000, 1)));
    EXPECT_EQ(events[0].fate, RequestFate::rfAnswered);
    EXPECT_EQ(events[1].direction, FrameEvent::feSent);
    EXPECT_EQ(events[1].bytes, MakeFrame(1, ReadAnswer({1})));
}

TEST_F(PtyBusTest, StopInterruptsALongDelay) {
    auto bus = Line();
    bus->WithDevice(1, [](SimDevice& device) { device.Faults().delayMs = 60000; });
    PtyBus pty(bus);
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
    // Let the bus take the request and begin its minute of silence.
    for (int i = 0; i < 500 && pty.Stats().requests == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(pty.Stats().requests, 1u);
    auto stopped = std::async(std::launch::async, [&] { pty.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "Stop waited for the delay";
}

// The stats once `settled` holds of them, or after 2 s: the serving thread
// counts a write just after it, so a master may have read the bytes first.
PtyBusStats StatsWhen(const PtyBus& pty, const std::function<bool(const PtyBusStats&)>& settled) {
    PtyBusStats stats = pty.Stats();
    for (int i = 0; i < 200 && !settled(stats); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stats = pty.Stats();
    }
    return stats;
}

// Devices 1 and 2; device 1 waits `delayMs` before every answer.
std::shared_ptr<DeviceBus> SlowAndQuickLine(uint32_t delayMs, bool pacing = false,
                                            int32_t baud = 9600) {
    BusConfig config;
    config.pacing = pacing;
    config.baud = baud;
    for (uint8_t address : {1, 2}) {
        DeviceConfig device;
        device.name = std::to_string(address);
        device.address = device.factoryAddress = address;
        if (address == 1) device.faults.delayMs = delayMs;
        config.devices.push_back(device);
    }
    return std::make_shared<DeviceBus>(config);
}

TEST_F(PtyBusTest, SlowDeviceDoesNotStallTheLine) {
    PtyBus pty(SlowAndQuickLine(300));
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.IsOpen());

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
    // Well past the frame gap (4 ms at 9600 baud), well within the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(master.Write(MakeFrame(2, ReadPdu(1000, 1))));
    // Device 2 heard its own request and answers at once with its own frame.
    EXPECT_EQ(master.Read(7, 200), MakeFrame(2, ReadAnswer({2})))
        << "the slow device's delay held up the other device";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
    // Device 1's answer follows when its delay is over, whole.
    EXPECT_EQ(master.Read(7, 2000), MakeFrame(1, ReadAnswer({1})));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));

    const PtyBusStats stats =
        StatsWhen(pty, [](const PtyBusStats& s) { return s.answers == 2 && s.bytesSent == 14; });
    EXPECT_EQ(stats.requests, 2u);
    EXPECT_EQ(stats.answers, 2u);
    EXPECT_EQ(stats.bytesReceived, 16u);
    EXPECT_EQ(stats.bytesSent, 14u);
    // The turnaround leaves the configured delay out and does not count the
    // other answer's wait.
    EXPECT_LT(stats.turnaroundMax, std::chrono::milliseconds(150));
}

TEST_F(PtyBusTest, PacedAnswersOfSlowAndQuickDevicesBothArrive) {
    PtyBus pty(SlowAndQuickLine(200, true));
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1150, 11))));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(master.Write(MakeFrame(2, ReadPdu(1150, 11))));
    // 27 bytes at 9600 baud take about 28 ms: device 2's answer is over long
    // before device 1's begins.
    EXPECT_EQ(master.Read(27, 150), MakeFrame(2, ReadAnswer(std::vector<uint16_t>(11))));
    EXPECT_EQ(master.Read(27, 2000), MakeFrame(1, ReadAnswer(std::vector<uint16_t>(11))));
    EXPECT_EQ(pty.Stats().requests, 2u);
}

TEST_F(PtyBusTest, LateAnswerCollidesWithALaterOne) {
    // A real line has no arbiter: device 1's late answer and device 2's
    // answer overlap, byte by byte in time order. The master sees all 54
    // bytes, the two frames' bytes mixed, neither suppressed. At 1200 baud
    // (frame gap 29 ms, 225 ms per answer) device 1 starts about 50 ms after
    // its request and device 2 about 30 ms after its own, so the answers
    // overlap.
    PtyBus pty(SlowAndQuickLine(20, true, 1200));
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1150, 11))));
    // The second request follows once the bus has framed the first (on a
    // loaded machine a fixed pause could let the two run into one frame);
    // device 1's answer then still has some 200 ms to go.
    ASSERT_EQ(StatsWhen(pty, [](const PtyBusStats& s) { return s.requests == 1; }).requests, 1u);
    ASSERT_TRUE(master.Write(MakeFrame(2, ReadPdu(1150, 11))));
    const std::vector<uint8_t> got = master.Read(54, 5000);
    ASSERT_EQ(got.size(), 54u);
    const PtyBusStats stats = StatsWhen(pty, [](const PtyBusStats& s) { return s.bytesSent == 54; });
    EXPECT_EQ(stats.answers, 2u);
    EXPECT_EQ(stats.bytesSent, 54u);
    // Neither answer came out whole before the other started.
    const std::vector<uint8_t> one = MakeFrame(1, ReadAnswer(std::vector<uint16_t>(11)));
    const std::vector<uint8_t> two = MakeFrame(2, ReadAnswer(std::vector<uint16_t>(11)));
    EXPECT_NE(got, Concat(one, two));
    EXPECT_NE(got, Concat(two, one));
}

TEST_F(PtyBusTest, MasterThatNeverReadsNeitherWedgesNorSpinsTheBus) {
    // Answers of some 3 KB each (noise in front) to a master that does not
    // read: the terminal fills up, output waits for room without spinning,
    // answers beyond the bound are dropped, and the bus still frames requests
    // and stops at once.
    BusConfig config;
    config.frameGapMs = 1.0;
    DeviceConfig device;
    device.name = "1";
    device.faults.noise.assign(3000, 0xFF);
    config.devices.push_back(device);
    PtyBus pty(std::make_shared<DeviceBus>(config));
    std::atomic<uint64_t> answered{0};
    pty.SetFrameLog([&](const FrameEvent& event) {
        if (event.direction == FrameEvent::feReceived && event.fate == RequestFate::rfAnswered)
            ++answered;
    });
    std::string error;
    ASSERT_TRUE(pty.Start("", &error)) << error;
    PtyTerminal master(pty.SlavePath());
    const Bytes request = MakeFrame(1, ReadPdu(1000, 1));
    constexpr uint64_t kRequests = 60;
    for (uint64_t i = 0; i < kRequests; ++i) {
        ASSERT_TRUE(master.Write(request));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Until the bus has framed everything (a late wake-up may merge two
    // requests into one frame nobody answers).
    uint64_t framed = 0;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const uint64_t now = pty.Stats().requests;
        if (now == framed && now > 0) break;
        framed = now;
    }
    const PtyBusStats full = pty.Stats();
    ASSERT_GE(answered.load(), kRequests * 3 / 4);
    EXPECT_GT(full.answersDropped, 0u);
    const uint64_t answerBytes = 3000 + 7;
    const uint64_t expected = (answered.load() - full.answersDropped) * answerBytes;
    EXPECT_LT(full.bytesSent, expected);

    timespec before{};
    timespec after{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    const double cpuMs =
        (after.tv_sec - before.tv_sec) * 1e3 + (after.tv_nsec - before.tv_nsec) / 1e6;
    EXPECT_LT(cpuMs, 60.0) << "the bus spins while the terminal is full";

    // Reading makes room: everything not dropped arrives.
    EXPECT_EQ(master.Read(expected, 5000).size(), expected);
    EXPECT_EQ(StatsWhen(pty, [&](const PtyBusStats& s) { return s.bytesSent == expected; }).bytesSent,
              expected);

    auto stopped = std::async(std::launch::async, [&] { pty.Stop(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

// The exclusive flag (TIOCEXCL) of the simulated line, as programs that die
// holding it leave it. The children close every inherited descriptor first:
// a process that holds the terminal's master side is the line's far end and
// no holder of the port.

constexpr uid_t kNobody = 65534;
constexpr int kOpened = 0;

void CloseInherited(int keep = -1) {
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep) close(fd);
    }
}

// Runs `body` in a child that closed what it inherited; its exit status, or
// -1 when it did not exit.
int InChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
        CloseInherited();
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// An open of `path` by an ordinary user: kOpened, or the errno of the open.
// Raw system calls, since the child of a threaded process drops root.
int OpenAsNobody(const std::string& path) {
    return InChild([&] {
        if (syscall(SYS_setgroups, 0, nullptr) != 0 || syscall(SYS_setgid, kNobody) != 0 ||
            syscall(SYS_setuid, kNobody) != 0) {
            return 254;
        }
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return errno;
        close(fd);
        return kOpened;
    });
}

// Retries OpenAsNobody for up to 3 s until it opens; its last result.
int OpenAsNobodyWithin3s(const std::string& path) {
    int result = -1;
    for (int i = 0; i < 150; ++i) {
        result = OpenAsNobody(path);
        if (result == kOpened) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return result;
}

int ExclusiveFlag(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int exclusive = -1;
    if (ioctl(fd, TIOCGEXCL, &exclusive) != 0) exclusive = -1;
    close(fd);
    return exclusive;
}

class PtyBusExclusive : public PtyBusTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to open as another user";
        PtyBusTest::SetUp();
        std::string error;
        ASSERT_TRUE(pty.Start("", &error)) << error;
        path = pty.SlavePath();
        // Everybody may open the device, so only the flag keeps anyone out.
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(OpenAsNobody(path), kOpened);
    }

    PtyBus pty{Line()};
    std::string path;
};

TEST_F(PtyBusExclusive, FlagOfAProgramKilledDuringAnExchangeIsCleared) {
    // mbtester's port, killed (kill -9) while its request is on the line: it
    // never gets to clear the flag it set.
    const pid_t child = fork();
    if (child == 0) {
        CloseInherited();
        RS232Sync port([](int32_t) { return std::string(); });
        if (!port.OpenPath(path) || !port.Configure(9600, 8, 0, 0)) _exit(1);
        const Bytes request = MakeFrame(1, ReadPdu(1000, 1));
        port.WriteAll(request.data(), request.size());
        raise(SIGKILL);
        _exit(2);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

    // As on a real line, the flag died with the last close: an ordinary user
    // opens the device, and so does the next run of mbtester.
    EXPECT_EQ(OpenAsNobodyWithin3s(path), kOpened);
    EXPECT_EQ(ExclusiveFlag(path), 0);
    EXPECT_EQ(pty.Stats().exclusiveCleared, 1u);
    RS232Sync next([](int32_t) { return std::string(); });
    EXPECT_TRUE(next.OpenPath(path)) << "errno " << next.LastError();
}

TEST_F(PtyBusExclusive, FlagOfALiveHolderStays) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        CloseInherited(ready[1]);
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0 || ioctl(fd, TIOCEXCL) != 0) _exit(1);
        const char one = 1;
        if (write(ready[1], &one, 1) != 1) _exit(1);
        for (;;) pause();  // holds the device until killed
    }
    ASSERT_GT(holder, 0);
    close(ready[1]);
    char one = 0;
    ASSERT_EQ(read(ready[0], &one, 1), 1);
    close(ready[0]);

    // Other descriptors close meanwhile: root's (the flag lets root in), an
    // ordinary user's refused open, and an exchange with the bus, whose
    // answer shows the bus has seen the closes before it.
    close(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
    EXPECT_EQ(OpenAsNobody(path), EBUSY);
    {
        PtyTerminal master(path);
        ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
        EXPECT_EQ(master.Read(7), MakeFrame(1, ReadAnswer({1})));
    }
    EXPECT_EQ(OpenAsNobody(path), EBUSY) << "a live holder lost its flag";
    EXPECT_EQ(ExclusiveFlag(path), 1);
    EXPECT_EQ(pty.Stats().exclusiveCleared, 0u);

    // Once the holder is gone, so is its flag.
    kill(holder, SIGKILL);
    ASSERT_EQ(waitpid(holder, nullptr, 0), holder);
    EXPECT_EQ(OpenAsNobodyWithin3s(path), kOpened);
    EXPECT_EQ(pty.Stats().exclusiveCleared, 1u);
}

TEST_F(PtyBusExclusive, FlagOfAHolderInTheBusProcessStays) {
    // In tests the bus serves in-process: a port this process holds
    // exclusively is a live holder too.
    const int held = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(ioctl(held, TIOCEXCL), 0);
    EXPECT_EQ(InChild([&] {
                  close(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK));
                  return 0;
              }),
              0);
    {
        PtyTerminal master(path);
        ASSERT_TRUE(master.Write(MakeFrame(1, ReadPdu(1000, 1))));
        EXPECT_EQ(master.Read(7), MakeFrame(1, ReadAnswer({1})));
    }
    EXPECT_EQ(OpenAsNobody(path), EBUSY) << "the flag of this process's port was cleared";
    int exclusive = 0;
    ASSERT_EQ(ioctl(held, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    ASSERT_EQ(ioctl(held, TIOCNXCL), 0);
    close(held);
}

TEST_F(PtyBusTest, RefusedLinkLeavesNothingOpen) {
    const fs::path file = dir / "settings.ini";
    { std::ofstream(file) << "keep me"; }
    PtyBus pty(Line());
    std::string error;
    EXPECT_FALSE(pty.Start(file.string(), &error));
    EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(pty.SlavePath().empty());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    // The same object can start afterwards.
    EXPECT_TRUE(pty.Start("", &error)) << error;
}

}  // namespace
