#include "sim/PtyLine.h"

// termios2 carries any speed as a number; the C library's <termios.h> clashes
// with it, so this unit keeps to the kernel's header.
#include <asm/termbits.h>
#include <sys/ioctl.h>

MasterLine ReadMasterLine(int fd) {
    MasterLine line;
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return line;
    line.baud = static_cast<int32_t>(settings.c_ospeed);
    line.stopBits = (settings.c_cflag & CSTOPB) ? 2 : 1;
    // PARENB is always clear on a pseudo-terminal: PARODD alone tells odd
    // parity; without it the master uses none or even.
    line.parities = (settings.c_cflag & PARODD) ? "O" : "NE";
    return line;
}

namespace {

// The speed code of a standard rate; BOTHER (the rate as a number) for any
// other. Programs that read the speed the old way (cfgetospeed, and Wine's
// serial driver with them) know only the codes.
tcflag_t SpeedCode(int32_t baud) {
    static constexpr struct {
        int32_t baud;
        tcflag_t code;
    } kRates[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                  {150, B150},       {200, B200},       {300, B300},       {600, B600},
                  {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                  {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                  {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& rate : kRates) {
        if (rate.baud == baud) return rate.code;
    }
    return BOTHER;
}

}  // namespace

bool SetTerminalLine(int fd, int32_t baud, const CharFormat& format) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSTOPB | PARODD);
    settings.c_cflag |= SpeedCode(baud);
    settings.c_ispeed = static_cast<speed_t>(baud);
    settings.c_ospeed = static_cast<speed_t>(baud);
    if (format.stopBits == 2) settings.c_cflag |= CSTOPB;
    if (format.parity == 'O') settings.c_cflag |= PARODD;
    return ioctl(fd, TCSETS2, &settings) == 0;
}
