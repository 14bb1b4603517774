#include "serial/LineControl.h"

#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdlib>

namespace {

struct StandardRate {
    int32_t rate;
    tcflag_t code;
};

// Rates that have a B-constant are set by it, because a few older drivers
// understand only those; every other rate goes through BOTHER. 134 is left
// out: B134 means 134.5 bits per second.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},
    {1800, B1800},       {2400, B2400},       {4800, B4800},       {9600, B9600},
    {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},
    {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000},
    {4000000, B4000000},
};

tcflag_t RateCode(int32_t baudRate) {
    for (const StandardRate& standard : kStandardRates) {
        if (standard.rate == baudRate) return standard.code;
    }
    return BOTHER;
}

tcflag_t SizeCode(uint8_t byteSize) {
    switch (byteSize) {
        case 5:
            return CS5;
        case 6:
            return CS6;
        case 7:
            return CS7;
        default:
            return CS8;
    }
}

// A receiver samples each bit in the middle of its cell, so the two clocks may
// drift apart by half a bit over the 10.5 bits up to the last stop bit's middle:
// about 4.8% together. A driver that runs more than 3% off the asked rate
// leaves too little of that to the device's clock, and the line would fail
// silently; such a rate is refused instead.
constexpr int64_t kRateTolerancePercent = 3;

bool RateClose(uint32_t actual, int32_t asked) {
    const int64_t difference = std::llabs(static_cast<int64_t>(actual) - asked);
    return difference * 100 <= static_cast<int64_t>(asked) * kRateTolerancePercent;
}

}  // namespace

void MakeRaw(termios2& line) {
    // INPCK and IGNPAR stay: whether parity errors are checked is the
    // driver's setting. PARMRK goes, because it doubles every 0xFF received.
    line.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON |
                      IXANY | IXOFF | IMAXBEL | IUTF8);
    line.c_oflag &= ~(OPOST | OLCUC | ONLCR | OCRNL | ONOCR | ONLRET | OFILL);
    line.c_lflag &= ~(ISIG | ICANON | XCASE | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT |
                      ECHOKE | IEXTEN | TOSTOP);
    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
    line.c_cflag |= CS8 | CREAD | CLOCAL;
    line.c_cc[VMIN] = 1;
    line.c_cc[VTIME] = 0;
}

bool ComposeLineParameters(termios2& line, const LineParameters& parameters) {
    if (parameters.baudRate <= 0) return false;
    if (parameters.byteSize < 5 || parameters.byteSize > 8) return false;
    // CSTOPB means one and a half stop bits with 5 data bits and two with 6 to
    // 8, so each of the two is possible only with its own byte sizes.
    if (parameters.stopBits == 1 && parameters.byteSize != 5) return false;
    if (parameters.stopBits == 2 && parameters.byteSize == 5) return false;

    // An input rate of 0 in CIBAUD makes the input follow the output rate.
    line.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    line.c_cflag |= RateCode(parameters.baudRate);
    line.c_ispeed = static_cast<speed_t>(parameters.baudRate);
    line.c_ospeed = static_cast<speed_t>(parameters.baudRate);

    line.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    line.c_cflag |= SizeCode(parameters.byteSize);
    if (parameters.parity == 1) line.c_cflag |= PARENB | PARODD;
    if (parameters.parity == 2) line.c_cflag |= PARENB;
    if (parameters.stopBits == 1 || parameters.stopBits == 2) line.c_cflag |= CSTOPB;
    return true;
}

int SetRawLine(int fd) {
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) != 0) return errno;
    MakeRaw(line);
    if (ioctl(fd, TCSETS2, &line) != 0) return errno;
    return 0;
}

int SetLineParameters(int fd, const LineParameters& parameters) {
    termios2 line{};
    if (ioctl(fd, TCGETS2, &line) != 0) return errno;
    if (!ComposeLineParameters(line, parameters)) return EINVAL;
    if (ioctl(fd, TCSETS2, &line) != 0) return errno;

    // The ioctl succeeds even when the driver substitutes a rate it can run
    // (some adapters know only a table of rates); the rate it reports back
    // tells.
    termios2 applied{};
    if (ioctl(fd, TCGETS2, &applied) != 0) return errno;
    if (!RateClose(applied.c_ospeed, parameters.baudRate)) return EINVAL;
    return 0;
}

void AskLowLatency(int fd) {
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) return;
    if (serial.flags & ASYNC_LOW_LATENCY) return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ioctl(fd, TIOCSSERIAL, &serial);
}

void ComposeRs485(serial_rs485& config) {
    config = serial_rs485{};
    config.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
    config.delay_rts_before_send = 0;
    config.delay_rts_after_send = 0;
}

int SetRs485Mode(int fd) {
    serial_rs485 config{};
    ComposeRs485(config);
    return ioctl(fd, TIOCSRS485, &config) == 0 ? 0 : errno;
}
