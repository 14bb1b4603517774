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

bool SetTerminalLine(int fd, int32_t baud, const CharFormat& format) {
    termios2 settings{};
    if (ioctl(fd, TCGETS2, &settings) != 0) return false;
    settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSTOPB | PARODD);
    settings.c_cflag |= BOTHER;
    settings.c_ispeed = static_cast<speed_t>(baud);
    settings.c_ospeed = static_cast<speed_t>(baud);
    if (format.stopBits == 2) settings.c_cflag |= CSTOPB;
    if (format.parity == 'O') settings.c_cflag |= PARODD;
    return ioctl(fd, TCSETS2, &settings) == 0;
}
