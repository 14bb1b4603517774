// Line parameters: the mapping of the settings' indices onto termios2, and
// what a pseudo-terminal reports back after RS232Sync set it. A pty forces 8
// data bits without parity on itself, so those two are checked on the
// composed attributes; rate, stop bits and the raw flags also on the device.
#include <asm/termbits.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "PtyPair.h"
#include "serial/LineControl.h"
#include "serial/Rs232.h"

namespace {

// Mask of the bits that decide data size, parity and stop bits. CMSPAR belongs to it so that mark
// parity left over from the driver shows up as a mismatch.
constexpr tcflag_t kFrameBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

// Attributes as a driver might report them: every frame bit set, mark
// parity included, hardware flow control and parity checking on.
termios2 DriverLine() {
    termios2 line{};
    // CS8 fills the whole CSIZE field, so a smaller size only comes out right if that field is
    // cleared first: OR-ing CS7 into CS8 would still read as CS8.
    line.c_cflag = CS8 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL | CREAD | B19200;
    line.c_iflag = INPCK;
    line.c_ispeed = line.c_ospeed = 19200;
    return line;
}

// One row: the four settings as passed in, then the expected result. byteSize is narrowed to
// uint8_t when the test builds LineParameters.
struct ComposeCase {
    int32_t baud;
    int byteSize;
    int32_t parity;
    int32_t stopBits;
    bool accepted;
    tcflag_t frame;  // expected kFrameBits when accepted
};

class ComposeLine : public ::testing::TestWithParam<ComposeCase> {};

// Each row starts from a fresh DriverLine, so bits missing from the expected frame must have been
// cleared by the call. The flow control, HUPCL, CREAD and INPCK checks cover what has to survive
// it.
TEST_P(ComposeLine, MapsIndicesOrRefusesUnchanged) {
    const ComposeCase& c = GetParam();
    termios2 line = DriverLine();
    const LineParameters parameters{c.baud, static_cast<uint8_t>(c.byteSize), c.parity, c.stopBits};
    ASSERT_EQ(ComposeLineParameters(line, parameters), c.accepted);
    if (!c.accepted) {
        // DriverLine returns the same bytes each time, so a second call serves as the untouched
        // copy; memcmp then also covers the speeds and control characters.
        const termios2 before = DriverLine();
        EXPECT_EQ(std::memcmp(&line, &before, sizeof line), 0) << "refused, yet changed";
        return;
    }
    EXPECT_EQ(line.c_cflag & kFrameBits, c.frame);
    EXPECT_EQ(line.c_cflag & (CRTSCTS | HUPCL | CREAD), CRTSCTS | HUPCL | CREAD);
    EXPECT_EQ(line.c_iflag, static_cast<tcflag_t>(INPCK)) << "parity checking is the driver's";
    EXPECT_EQ(line.c_ospeed, static_cast<speed_t>(c.baud));
}

INSTANTIATE_TEST_SUITE_P(
    ParityStopBitsByteSize, ComposeLine,
    ::testing::Values(ComposeCase{9600, 8, 0, 0, true, CS8},
                      ComposeCase{9600, 8, 1, 0, true, CS8 | PARENB | PARODD},
                      ComposeCase{9600, 8, 2, 0, true, CS8 | PARENB},
                      ComposeCase{9600, 8, 3, 0, true, CS8},   // not mark parity
                      ComposeCase{9600, 8, -1, 0, true, CS8},  // not space parity
                      ComposeCase{9600, 7, 2, 2, true, CS7 | PARENB | CSTOPB},
                      ComposeCase{9600, 6, 0, 0, true, CS6},
                      ComposeCase{9600, 8, 0, 5, true, CS8},  // unknown index: one stop bit
                      ComposeCase{9600, 8, 0, -1, true, CS8},
                      ComposeCase{9600, 5, 0, 1, true, CS5 | CSTOPB},  // 1.5 stop bits
                      ComposeCase{9600, 8, 0, 1, false, 0},            // CSTOPB would mean 2
                      ComposeCase{9600, 6, 0, 1, false, 0},
                      ComposeCase{9600, 5, 0, 2, false, 0},  // CSTOPB would mean 1.5
                      ComposeCase{9600, 4, 0, 0, false, 0}, ComposeCase{9600, 9, 0, 0, false, 0},
                      ComposeCase{0, 8, 0, 0, false, 0}, ComposeCase{-9600, 8, 0, 0, false, 0}));

TEST(ComposeRate, StandardRateByConstantOtherByBother) {
    struct Case {
        int32_t baud;
        tcflag_t code;
    };
    // 134 is expected through BOTHER even though B134 exists, since that constant traditionally
    // stands for 134.5 baud.
    for (const Case& c : {Case{9600, B9600}, Case{115200, B115200}, Case{4000, BOTHER},
                          Case{134, BOTHER}, Case{250000, BOTHER}}) {
        termios2 line = DriverLine();
        // DriverLine leaves the input rate field at zero, so without this line the check that it
        // gets cleared would pass trivially.
        line.c_cflag |= B1200 << IBSHIFT;  // a separate input rate
        ASSERT_TRUE(ComposeLineParameters(line, {c.baud, 8, 0, 0}));
        EXPECT_EQ(line.c_cflag & CBAUD, c.code) << c.baud;
        EXPECT_EQ(line.c_cflag & (CBAUD << IBSHIFT), 0u) << "input must follow output";
        EXPECT_EQ(line.c_ospeed, static_cast<speed_t>(c.baud));
        EXPECT_EQ(line.c_ispeed, static_cast<speed_t>(c.baud));
    }
}

// Uses TCGETS2 because a rate set through BOTHER is only readable as a number in c_ospeed and
// c_ispeed. A failed ioctl is recorded and the zeroed struct returned, as ASSERT cannot be used in
// a function that returns a value.
termios2 ReadLine(int fd) {
    termios2 line{};
    EXPECT_EQ(ioctl(fd, TCGETS2, &line), 0) << "errno " << errno;
    return line;
}

// A pty that starts cooked and with everything Configure must leave alone.
void MakeCooked(int fd) {
    termios2 line = ReadLine(fd);
    line.c_iflag |= ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IXON | IXOFF | IXANY | INPCK;
    line.c_oflag |= OPOST | ONLCR;
    line.c_lflag |= ECHO | ICANON | ISIG | IEXTEN;
    line.c_cflag |= CRTSCTS;
    // Cleared so that CLOCAL, when read back later, can only have come from the port under test.
    line.c_cflag &= ~CLOCAL;
    ASSERT_EQ(ioctl(fd, TCSETS2, &line), 0);
}

// The settings belong to the terminal and not to a descriptor, so the slave descriptor held by the
// pair sees what the port sets through its own.
TEST(Rs232Line, DeviceReportsRawLineRateAndStopBits) {
    PtyPair pty;
    MakeCooked(pty.Slave());
    RS232Sync port([&](int32_t) { return pty.SlavePath(); });
    ASSERT_TRUE(port.Open(1)) << "errno " << port.LastError();
    ASSERT_TRUE(port.Configure(9600, 8, 0, 2)) << "errno " << port.LastError();

    termios2 line = ReadLine(pty.Slave());
    EXPECT_EQ(line.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | IXON | IXOFF | IXANY), 0u);
    EXPECT_TRUE(line.c_iflag & INPCK) << "parity checking is the driver's";
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    EXPECT_TRUE(line.c_cflag & CRTSCTS) << "hardware flow control is the driver's";
    EXPECT_TRUE(line.c_cflag & CSTOPB);
    EXPECT_EQ(line.c_cflag & CBAUD, static_cast<tcflag_t>(B9600));
    EXPECT_EQ(line.c_ospeed, 9600u);

    // Reconfigures the open port from two stop bits to one and from a constant rate to BOTHER,
    // which shows that CSTOPB and the old rate code are cleared and not just added to.
    ASSERT_TRUE(port.Configure(4000, 8, 0, 0)) << "errno " << port.LastError();
    line = ReadLine(pty.Slave());
    EXPECT_EQ(line.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
    EXPECT_EQ(line.c_ospeed, 4000u);
    EXPECT_EQ(line.c_ispeed, 4000u);
    EXPECT_FALSE(line.c_cflag & CSTOPB);
    EXPECT_TRUE(line.c_cflag & CRTSCTS);
}

TEST(Rs232Line, RefusedParametersKeepPortAndLine) {
    PtyPair pty;
    RS232Sync port([&](int32_t) { return pty.SlavePath(); });
    ASSERT_TRUE(port.Open(1));
    // The refused calls below ask for 0 or 9600, so 19200 read back at the end proves that none of
    // them reached the line.
    ASSERT_TRUE(port.Configure(19200, 8, 0, 0));

    EXPECT_FALSE(port.Configure(0, 8, 0, 0));
    EXPECT_EQ(port.LastError(), EINVAL);
    EXPECT_FALSE(port.Configure(9600, 8, 0, 1));
    EXPECT_FALSE(port.Configure(9600, 9, 0, 0));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(ReadLine(pty.Slave()).c_ospeed, 19200u);
}

TEST(Rs485Mode, AsksForRtsOnSendOffAfterWithoutDelays) {
    serial_rs485 config{};
    // Starts with RTS set the opposite way round plus a flag that must go; the comparison is on
    // the whole word, so any leftover flag fails it.
    config.flags = SER_RS485_RTS_AFTER_SEND | SER_RS485_RX_DURING_TX;
    config.delay_rts_before_send = 7;
    ComposeRs485(config);
    EXPECT_EQ(config.flags, static_cast<uint32_t>(SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND));
    EXPECT_EQ(config.delay_rts_before_send, 0u);
    EXPECT_EQ(config.delay_rts_after_send, 0u);
}

TEST(Rs485Mode, DriverWithoutItRefusesAndKeepsThePortOpen) {
    PtyPair pty;  // a pseudo-terminal has no RS-485 mode
    RS232Sync port([&](int32_t) { return pty.SlavePath(); });
    ASSERT_TRUE(port.Open(1));
    EXPECT_FALSE(port.EnableRs485());
    EXPECT_EQ(port.LastError(), ENOTTY);
    EXPECT_TRUE(port.IsOpen());
    // An accepted Configure shows the descriptor still works after the refusal, beyond IsOpen
    // reporting it open.
    EXPECT_TRUE(port.Configure(9600, 8, 0, 0));
}

}  // namespace
