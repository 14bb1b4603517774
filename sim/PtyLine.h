// PtyLine: the line settings of a pseudo-terminal, as far as the kernel keeps
// them.
//
// A master program sets its speed and character format on the slave side of
// the terminal; the bus reads them on the master side, where the mode calls
// act on the slave's settings. The kernel keeps the speed, the stop bits
// (CSTOPB) and PARODD there, but always clears PARENB and forces 8 data bits:
// on a pseudo-terminal even parity cannot be told from none, and the data
// bits not at all. Odd parity, two stop bits and the speed can.
#pragma once

#include "sim/SimConfig.h"

// What the terminal `fd` (either side) tells of the master's settings: the
// speed, the stop bits, and the parities "O" (PARODD set) or "NE". Data bits
// stay unknown. Everything stays unknown when `fd` is no terminal.
MasterLine ReadMasterLine(int fd);

// Sets the speed, the stop bits and PARODD of terminal `fd` to `baud` and
// `format`, so that a master that never sets the line is heard as one at
// the bus's settings. Returns false (the terminal unchanged) when the
// terminal refuses.
bool SetTerminalLine(int fd, int32_t baud, const CharFormat& format);
