// Line settings of an open serial device, through the kernel's termios2
// interface, so that any baud rate can be set, not only the B-constants.
//
// Each call works on the attributes the driver reports and changes only what
// it is about; everything else (hardware flow control, modem-line handling,
// the parity-checking input flags) stays as the driver had it. The calls that
// touch a device return 0 on success or an errno value; on failure the device
// may hold the attributes of the last successful call only.
//
// The kernel's struct termios2 clashes with the C library's <termios.h>, so
// only this unit's own file and tests that inspect termios2 include
// <asm/termbits.h>; this header needs no definition of it.
#pragma once

#include <cstdint>

struct termios2;
struct serial_rs485;

// The four line parameters as the settings keep them.
struct LineParameters {
    int32_t baudRate = 9600;  // bits per second, > 0
    uint8_t byteSize = 8;     // data bits, 5 to 8
    int32_t parity = 0;       // 0 none, 1 odd, 2 even, other: none
    // 0 one, 1 one and a half (5 data bits only), 2 two (6 to 8 data bits only),
    // other: one
    int32_t stopBits = 0;
};

// Turns `line` into a raw, 8-bit clean line: no echo, no canonical mode, no
// signals, no input or output byte translation, no XON/XOFF; receiver on,
// modem status ignored, 8 data bits, no parity; a read returns from 1 byte.
void MakeRaw(termios2& line);

// Puts `parameters` into `line`. Returns false, leaving `line` unchanged,
// when the line cannot take them: a baud rate of 0 or below, a byte size
// outside 5 to 8, one and a half stop bits with more than 5 data bits, or two
// stop bits with 5 data bits.
bool ComposeLineParameters(termios2& line, const LineParameters& parameters);

// Makes the device raw as MakeRaw does. Returns 0 or errno (ENOTTY when
// the descriptor is no terminal).
int SetRawLine(int fd);

// Sets the four parameters. Returns 0, EINVAL for parameters the line cannot
// take (see ComposeLineParameters, and a driver that runs a baud rate more
// than 3% away from the one asked for), or the errno of the failed call.
int SetLineParameters(int fd, const LineParameters& parameters);

// Asks the driver to hand received bytes on without delay (some USB adapters
// otherwise hold them for up to 16 ms, which would split an answer at the
// silence that ends a read). A driver that refuses is no failure.
void AskLowLatency(int fd);

// The driver's RS-485 mode as the line option asks for it: enabled, RTS
// raised while sending and dropped after, no delays before or after sending.
void ComposeRs485(serial_rs485& config);

// Puts the driver in that RS-485 mode (TIOCSRS485). Returns 0, or the errno
// of a driver that refuses (ENOTTY for one without the mode, such as a
// pseudo-terminal); the line is then left as it was.
int SetRs485Mode(int fd);
