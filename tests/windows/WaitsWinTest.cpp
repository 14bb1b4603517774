// The waits of the Windows build and its COM port without a device: the
// command line's pump and stop signal, the exchange's sleep, and what the
// port says when there is nothing to open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "cli/StopSignal.h"
#include "modbus/EventPump.h"
#include "serial/Rs232.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(PollEventPumpWin, SleepsTheWholeSliceAndNeverBlocksForEver) {
    PollEventPump pump;
    const auto begin = Clock::now();
    pump.WaitForActivity(-1, 20);
    EXPECT_GE(Clock::now() - begin, milliseconds(20));
    pump.WaitForActivity(-1, -5);  // returns
}

// Without a signal the command line's wait sleeps its slice and nothing is
// taken for Stop. (Ctrl-C itself cannot be sent here: under Wine a program
// started without a console gets none, and GenerateConsoleCtrlEvent fails.)
TEST(StopSignalWin, WithoutASignalTheWaitSleepsItsSliceAndNothingIsTaken) {
    ASSERT_TRUE(StopSignal::Install());
    const auto begin = Clock::now();
    StopSignal::Wait(-1, 20);
    EXPECT_GE(Clock::now() - begin, milliseconds(20));
    EXPECT_FALSE(StopSignal::Consume());
}

TEST(Rs232Win, NamesComPortsAsTheSystemOpensThem) {
    EXPECT_EQ(RS232Sync::DeviceName(3), "\\\\.\\COM3");
    EXPECT_EQ(RS232Sync::DeviceName(12), "\\\\.\\COM12");
    EXPECT_EQ(RS232Sync::DeviceName(0), "");
}

// What a front end explains to the user: no port chosen, no such port, a
// device that is no serial port; every call on a closed port fails.
TEST(Rs232Win, OpenFailuresSayWhyAndLeaveThePortClosed) {
    struct Case {
        const char* name;
        bool (*open)(RS232Sync&);
        int error;
    } cases[] = {
        {"NoPortChosen", [](RS232Sync& p) { return p.Open(0); }, ENOENT},
        {"NoSuchPort", [](RS232Sync& p) { return p.Open(200); }, ENOENT},
        {"NoSerialPort", [](RS232Sync& p) { return p.OpenPath("NUL"); }, ENOTTY},
    };
    for (const Case& c : cases) {
        RS232Sync port;
        EXPECT_FALSE(c.open(port)) << c.name;
        EXPECT_EQ(port.LastError(), c.error) << c.name;
        EXPECT_FALSE(port.IsOpen()) << c.name;
        EXPECT_EQ(port.WaitHandle(), -1);
        uint8_t byte = 0;
        EXPECT_FALSE(port.Configure(9600, 8, 0, 0)) << c.name;
        EXPECT_EQ(port.LastError(), EBADF);
        EXPECT_FALSE(port.WriteAll(&byte, 1));
        EXPECT_EQ(port.BytesWaiting(), -1);
        EXPECT_EQ(port.ReadAvailable(&byte, 1), -1);
        EXPECT_EQ(port.PendingOutput(), -1);
    }
}

}  // namespace
