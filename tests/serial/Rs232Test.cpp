// RS232Sync on pseudo-terminals: exclusive open and the other programs that
// keep it from opening, failures that keep errno, 8-bit clean transfer,
// purge, what Close discards, and a hung-up line.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "PtyPair.h"
#include "serial/PortHolders.h"
#include "serial/Rs232.h"

namespace {

using namespace std::chrono_literals;

constexpr int kChildOpened = 255;  // exit code of a child whose open succeeded
constexpr uid_t kNobody = 65534;

RS232Sync::DevicePathResolver NoPorts() {
    return [](int32_t) { return std::string(); };
}

// Opens, configures 9600 8N1 and sets the interval, or fails the test.
void OpenLine(RS232Sync& port, const PtyPair& pty, int32_t intervalMs = 100) {
    ASSERT_TRUE(port.OpenPath(pty.SlavePath())) << "errno " << port.LastError();
    ASSERT_TRUE(port.Configure(9600, 8, 0, 0)) << "errno " << port.LastError();
    ASSERT_TRUE(port.SetTimeouts(intervalMs));
}

// Waits until `count` bytes wait at the port; false if they never do.
bool AwaitWaiting(RS232Sync& port, int count) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (port.BytesWaiting() >= count) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

bool DropPrivileges() {
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

int TryOpen(const std::string& path) {
    RS232Sync port(NoPorts());
    return port.OpenPath(path) ? kChildOpened : port.LastError();
}

int TryOpenUnprivileged(const std::string& path) {
    if (geteuid() == 0 && !DropPrivileges()) return 254;
    return TryOpen(path);
}

std::vector<uint8_t> AllByteValues() {
    std::vector<uint8_t> bytes(256);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

TEST(Rs232Open, ComNumberGoesThroughResolver) {
    PtyPair pty;
    int32_t asked = 0;
    RS232Sync port([&](int32_t number) {
        asked = number;
        return number == 3 ? pty.SlavePath() : std::string();
    });
    ASSERT_TRUE(port.Open(3)) << "errno " << port.LastError();
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(port.DevicePath(), pty.SlavePath());
    EXPECT_GE(port.WaitHandle(), 0);

    RS232Sync unmapped([&](int32_t) { return std::string(); });
    EXPECT_FALSE(unmapped.Open(4));
    EXPECT_EQ(unmapped.LastError(), ENOENT);
}

TEST(Rs232Open, MissingOrNonTerminalDeviceFailsWithErrno) {
    struct Case {
        const char* path;
        int error;
    };
    for (const Case& c : {Case{"/dev/mbtester-no-such-tty", ENOENT}, Case{"/dev/null", ENOTTY}}) {
        RS232Sync port(NoPorts());
        EXPECT_FALSE(port.OpenPath(c.path)) << c.path;
        EXPECT_EQ(port.LastError(), c.error) << c.path;
        EXPECT_FALSE(port.IsOpen()) << c.path;
        EXPECT_EQ(port.WaitHandle(), -1) << c.path;
    }
}

TEST(Rs232Open, OpenOnOpenObjectKeepsFirstPort) {
    PtyPair first, second;
    RS232Sync port(NoPorts());
    ASSERT_TRUE(port.OpenPath(first.SlavePath()));
    const int handle = port.WaitHandle();

    EXPECT_FALSE(port.OpenPath(second.SlavePath()));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.WaitHandle(), handle);
    EXPECT_EQ(port.DevicePath(), first.SlavePath());
    EXPECT_GE(port.BytesWaiting(), 0);

    // The second device was not taken on the way.
    RS232Sync other(NoPorts());
    EXPECT_TRUE(other.OpenPath(second.SlavePath())) << "errno " << other.LastError();
}

TEST(Rs232Open, SecondOpenInSameProcessFailsUntilClose) {
    PtyPair pty;
    RS232Sync holder(NoPorts()), second(NoPorts());
    ASSERT_TRUE(holder.OpenPath(pty.SlavePath()));
    int exclusive = 0;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "ordinary users could open the held port";

    EXPECT_FALSE(second.OpenPath(pty.SlavePath()));
    EXPECT_EQ(second.LastError(), EBUSY);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_TRUE(holder.IsOpen());

    holder.Close();
    EXPECT_EQ(holder.WaitHandle(), -1);
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the exclusive flag outlived Close";
    EXPECT_TRUE(second.OpenPath(pty.SlavePath())) << "errno " << second.LastError();
}

TEST(Rs232Open, OtherProcessCannotOpenHeldPort) {
    PtyPair pty;
    // A device everybody may open, so that only the hold keeps others out.
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), 0666), 0);
    RS232Sync holder(NoPorts());
    ASSERT_TRUE(holder.OpenPath(pty.SlavePath()));

    // Root passes TIOCEXCL, so only the lock stops it; an ordinary user is
    // stopped by TIOCEXCL already.
    EXPECT_EQ(RunInChild(TryOpen, pty.SlavePath()), EBUSY) << "same user";
    if (geteuid() == 0) {
        EXPECT_EQ(RunInChild(TryOpenUnprivileged, pty.SlavePath()), EBUSY) << "other user";
    }

    holder.Close();
    EXPECT_EQ(RunInChild(TryOpen, pty.SlavePath()), kChildOpened) << "after close";
}

// A program that holds the device open in a child process: it opens the
// slave side (optionally setting the exclusive flag), says so through a pipe,
// and keeps it open until the test ends it.
class HoldingProgram {
public:
    HoldingProgram(const std::string& path, bool exclusive) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // Not the far end: the terminal's master side stays with the test.
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != ready[1]) close(fd);
            }
            prctl(PR_SET_NAME, "holder");
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            if (fd >= 0 && exclusive) ioctl(fd, TIOCEXCL);
            const char result = fd >= 0 ? 'y' : 'n';
            [[maybe_unused]] ssize_t n = write(ready[1], &result, 1);
            for (;;) pause();
        }
        close(ready[1]);
        char result = 'n';
        opened_ = read(ready[0], &result, 1) == 1 && result == 'y';
        close(ready[0]);
    }
    ~HoldingProgram() { End(); }
    bool Opened() const { return opened_; }
    pid_t Pid() const { return pid_; }
    // Ends the program the hard way: nothing of it gets to clean up.
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool opened_ = false;
};

TEST(Rs232Open, DeviceAnotherProgramHoldsIsBusyAndNamesItsHolder) {
    // Neither a plain open nor one with the exclusive flag (which root passes)
    // keeps the other program off the line; the scan of holders does.
    for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "with TIOCEXCL" : "plain open");
        PtyPair pty;
        HoldingProgram other(pty.SlavePath(), exclusive);
        ASSERT_TRUE(other.Opened());
        // The other program's terminal echoes; the refused open, which
        // turns echo off at once, gives it back as it was.
        termios theirs{};
        ASSERT_EQ(tcgetattr(pty.Slave(), &theirs), 0);
        theirs.c_lflag |= ECHO | ECHONL;
        ASSERT_EQ(tcsetattr(pty.Slave(), TCSANOW, &theirs), 0);
        RS232Sync port(NoPorts());
        EXPECT_FALSE(port.OpenPath(pty.SlavePath()));
        EXPECT_EQ(port.LastError(), EBUSY);
        EXPECT_FALSE(port.IsOpen());
        EXPECT_EQ(port.LastErrorDetail(), std::to_string(other.Pid()) + " (holder)");
        termios after{};
        ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
        EXPECT_EQ(after.c_lflag & (ECHO | ECHONL), static_cast<tcflag_t>(ECHO | ECHONL))
            << "the other program's echo was changed";
        int flag = -1;
        ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &flag), 0);
        EXPECT_EQ(flag, exclusive ? 1 : 0) << "the other program's flag was changed";

        other.End();
        EXPECT_TRUE(port.OpenPath(pty.SlavePath())) << "errno " << port.LastError();
    }
}

TEST(Rs232Open, ExclusiveFlagOfAProgramThatDiedIsTakenOver) {
    PtyPair pty;  // the far end keeps the terminal, and with it the flag, alive
    HoldingProgram killed(pty.SlavePath(), true);
    ASSERT_TRUE(killed.Opened());
    killed.End();
    int flag = 0;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &flag), 0);
    ASSERT_EQ(flag, 1) << "the flag did not outlive its owner; nothing to take over";
    // Only an open that gets past the flag can take it over: root's, here.
    if (geteuid() != 0) GTEST_SKIP() << "an ordinary user's open is refused by the flag itself";

    RS232Sync port(NoPorts());
    ASSERT_TRUE(port.OpenPath(pty.SlavePath())) << "errno " << port.LastError();
    port.Close();
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &flag), 0);
    EXPECT_EQ(flag, 0) << "the stale flag is still set";
}

TEST(Rs232Open, WatchScansAgainOnlyWhenSomeoneElseMayHaveOpened) {
    PtyPair pty;
    auto watch = std::make_shared<PortHolderWatch>();
    const auto openAndClose = [&] {
        RS232Sync port(NoPorts(), watch);
        const bool opened = port.OpenPath(pty.SlavePath());
        return opened ? 0 : port.LastError();
    };
    ASSERT_EQ(openAndClose(), 0);
    ASSERT_EQ(openAndClose(), 0);
    ASSERT_EQ(openAndClose(), 0);
    const int quietScans = watch->Scans();
    EXPECT_EQ(quietScans, 1) << "opens of our own made it look through /proc again";

    HoldingProgram other(pty.SlavePath(), false);
    ASSERT_TRUE(other.Opened());
    EXPECT_EQ(openAndClose(), EBUSY) << "a holder that came after the first scan was missed";
    EXPECT_EQ(openAndClose(), EBUSY);
    other.End();
    EXPECT_EQ(openAndClose(), 0);
}

TEST(Rs232Open, PermissionDeniedKeepsEacces) {
    PtyPair pty;
    // Root reads any file, so the child drops to nobody; an ordinary user
    // is locked out of its own device by mode 0.
    ASSERT_EQ(chmod(pty.SlavePath().c_str(), geteuid() == 0 ? 0600 : 0), 0);
    EXPECT_EQ(RunInChild(TryOpenUnprivileged, pty.SlavePath()), EACCES);
}

TEST(Rs232Calls, EveryCallOnClosedPortFails) {
    RS232Sync port(NoPorts());
    const uint8_t byte = 0x55;
    uint8_t buffer[4];
    EXPECT_FALSE(port.Configure(9600, 8, 0, 0));
    EXPECT_FALSE(port.SetTimeouts(10));
    EXPECT_FALSE(port.WriteAll(&byte, 1));
    EXPECT_EQ(port.BytesWaiting(), -1);
    EXPECT_EQ(port.PendingOutput(), -1);
    EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), -1);
    port.Purge();
    port.Close();
    EXPECT_EQ(port.LastError(), EBADF);
}

TEST(Rs232Transfer, AllByteValuesPassUnchangedBothWays) {
    PtyPair pty;  // starts cooked: CR/LF mapping, XON/XOFF, echo, signals
    RS232Sync port(NoPorts());
    OpenLine(port, pty, 50);
    const std::vector<uint8_t> all = AllByteValues();

    ASSERT_TRUE(port.WriteAll(all.data(), all.size())) << "errno " << port.LastError();
    EXPECT_EQ(pty.Receive(all.size()), all);
    EXPECT_EQ(port.PendingOutput(), 0);

    pty.Send(all);
    ASSERT_TRUE(AwaitWaiting(port, static_cast<int>(all.size())));
    std::vector<uint8_t> got(1024);
    const int count = port.ReadAvailable(got.data(), got.size());
    ASSERT_EQ(count, static_cast<int>(all.size()));
    got.resize(count);
    EXPECT_EQ(got, all);
    EXPECT_EQ(pty.Receive(1, 100ms).size(), 0u) << "input was echoed";
}

TEST(Rs232Transfer, ReadAvailableTakesWhatWaitsAndNeverWaits) {
    PtyPair pty;
    RS232Sync port(NoPorts());
    OpenLine(port, pty);
    uint8_t buffer[64];
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), 0) << "nothing came";
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s) << "the read waited";

    pty.Send({1, 2, 3});
    ASSERT_TRUE(AwaitWaiting(port, 3));
    ASSERT_EQ(port.ReadAvailable(buffer, sizeof buffer), 3);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), 0);
}

TEST(Rs232Transfer, BytesWaitingCountsAndPurgeDropsInput) {
    PtyPair pty;
    RS232Sync port(NoPorts());
    OpenLine(port, pty, 20);
    EXPECT_EQ(port.BytesWaiting(), 0);

    pty.Send({10, 11, 12, 13, 14, 15, 16, 17, 18, 19});
    ASSERT_TRUE(AwaitWaiting(port, 10));
    EXPECT_EQ(port.BytesWaiting(), 10);

    uint8_t buffer[4];
    ASSERT_EQ(port.ReadAvailable(buffer, sizeof buffer), 4) << "capacity ends the read";
    EXPECT_EQ(buffer[0], 10);
    EXPECT_EQ(buffer[3], 13);
    EXPECT_EQ(port.BytesWaiting(), 6);

    port.Purge();
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_TRUE(port.IsOpen());
}

TEST(Rs232Transfer, HungUpLineFailsEveryCall) {
    PtyPair pty;
    RS232Sync port(NoPorts());
    OpenLine(port, pty);
    pty.HangUp();

    EXPECT_EQ(port.BytesWaiting(), -1);
    EXPECT_EQ(port.LastError(), EIO);
    uint8_t buffer[8] = {1, 2, 3};
    EXPECT_EQ(port.ReadAvailable(buffer, sizeof buffer), -1);
    EXPECT_FALSE(port.WriteAll(buffer, 3));
    pollfd entry{port.WaitHandle(), POLLIN, 0};
    EXPECT_EQ(poll(&entry, 1, 1000), 1) << "a waiter would not wake";
}

TEST(Rs232Transfer, WriteGivesUpWhenLineTakesNothing) {
    PtyPair pty;  // nobody reads the master: the slave's output fills and stalls
    RS232Sync port(NoPorts());
    ASSERT_TRUE(port.OpenPath(pty.SlavePath()));
    ASSERT_TRUE(port.Configure(4000000, 8, 0, 0));
    const std::vector<uint8_t> frame(256 * 1024, 0x5A);

    EXPECT_FALSE(port.WriteAll(frame.data(), frame.size()));
    EXPECT_EQ(port.LastError(), ETIMEDOUT);
    EXPECT_TRUE(port.IsOpen());
}

TEST(Rs232Transfer, CloseKeepsAFrameTheLineHasTaken) {
    PtyPair pty;  // the far end stalls: it reads nothing while the port is open
    RS232Sync port(NoPorts());
    OpenLine(port, pty);
    // The filler fills the far end's input buffer (4 KiB), so the frame waits
    // in the terminal behind it, taken by the line but not yet read.
    const std::vector<uint8_t> filler(8 * 1024, 'A');
    const std::vector<uint8_t> frame(31, 'B');
    ASSERT_TRUE(port.WriteAll(filler.data(), filler.size())) << "errno " << port.LastError();
    ASSERT_TRUE(port.WriteAll(frame.data(), frame.size())) << "errno " << port.LastError();
    EXPECT_EQ(port.PendingOutput(), 0) << "a pseudo-terminal keeps no output of its own";
    port.Close();

    const std::vector<uint8_t> got = pty.Receive(filler.size() + frame.size(), 2s);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'B'), 31) << "the frame was cut at Close";
}

}  // namespace
