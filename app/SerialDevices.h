// The serial devices present on this machine, for the device choice of the
// settings dialog.
#pragma once

#include <QStringList>

// Paths of the serial devices that exist now: the stable names under
// /dev/serial/by-id, then /dev/ttyUSB*, /dev/ttyACM* and the built-in
// /dev/ttyS* whose UART the kernel detected. Each group is sorted by number
// (ttyUSB2 before ttyUSB10). Returns an empty list when there are none.
QStringList PresentSerialDevices();
