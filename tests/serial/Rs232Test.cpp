// RS232Sync on pseudo-terminals: exclusive open, failures that keep errno,
// 8-bit clean transfer, the silence-ended read, purge and a hung-up line.
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "PtyPair.h"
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

TEST(Rs232Open, PortHeldExclusiveWithoutLockIsBusyAndKeepsItsFlag) {
    PtyPair pty;
    // Another program holds the device with TIOCEXCL alone. Root's open passes
    // the flag, so only the check after open keeps the two programs apart.
    ASSERT_EQ(ioctl(pty.Slave(), TIOCEXCL), 0);
    {
        RS232Sync port(NoPorts());
        EXPECT_FALSE(port.OpenPath(pty.SlavePath()));
        EXPECT_EQ(port.LastError(), EBUSY);
        EXPECT_FALSE(port.IsOpen());
    }
    int exclusive = 0;
    ASSERT_EQ(ioctl(pty.Slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1) << "the other program lost its exclusive flag";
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
    EXPECT_EQ(port.ReadUntilSilence(buffer, sizeof buffer), -1);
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

    pty.Send(all);
    ASSERT_TRUE(AwaitWaiting(port, static_cast<int>(all.size())));
    std::vector<uint8_t> got(1024);
    const int count = port.ReadUntilSilence(got.data(), got.size());
    ASSERT_EQ(count, static_cast<int>(all.size()));
    got.resize(count);
    EXPECT_EQ(got, all);
    EXPECT_EQ(pty.Receive(1, 100ms).size(), 0u) << "input was echoed";
}

TEST(Rs232Transfer, ReadEndsAtFirstSilenceLongerThanInterval) {
    PtyPair pty;
    RS232Sync port(NoPorts());
    OpenLine(port, pty, 100);

    std::thread peer([&] {
        pty.Send({1, 2});
        std::this_thread::sleep_for(10ms);
        pty.Send({3, 4});
        std::this_thread::sleep_for(10ms);
        pty.Send({5});
        std::this_thread::sleep_for(400ms);
        pty.Send({6, 7});
    });
    uint8_t buffer[64];
    ASSERT_TRUE(AwaitWaiting(port, 1));
    const int first = port.ReadUntilSilence(buffer, sizeof buffer);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + std::max(first, 0)),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));

    ASSERT_TRUE(AwaitWaiting(port, 1));
    const int second = port.ReadUntilSilence(buffer, sizeof buffer);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + std::max(second, 0)),
              (std::vector<uint8_t>{6, 7}));
    peer.join();

    EXPECT_EQ(port.ReadUntilSilence(buffer, sizeof buffer), 0) << "nothing came";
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
    ASSERT_EQ(port.ReadUntilSilence(buffer, sizeof buffer), 4) << "capacity ends the read";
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
    EXPECT_EQ(port.ReadUntilSilence(buffer, sizeof buffer), -1);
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

TEST(Rs232Transfer, CloseDiscardsOutputTheLineHasNotTaken) {
    PtyPair pty;  // nobody reads the master while the port is open
    RS232Sync port(NoPorts());
    OpenLine(port, pty);
    // The filler fills the far end's input buffer (4 KiB), so the marker bytes
    // stay queued in the terminal, as unsent output does behind a held CTS.
    const std::vector<uint8_t> filler(8 * 1024, 'A');
    const std::vector<uint8_t> queued(256, 'B');
    ASSERT_TRUE(port.WriteAll(filler.data(), filler.size())) << "errno " << port.LastError();
    ASSERT_TRUE(port.WriteAll(queued.data(), queued.size())) << "errno " << port.LastError();
    port.Close();

    const std::vector<uint8_t> got = pty.Receive(filler.size() + queued.size(), 500ms);
    EXPECT_EQ(std::count(got.begin(), got.end(), 'B'), 0) << "queued output was sent after Close";
}

}  // namespace
