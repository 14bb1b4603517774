// The serial devices present on this machine, for the device choice of the
// settings dialog.
#pragma once

#include <QStringList>

// Paths of the serial devices that exist now, in the order of
// PresentSerialPorts (serial/PresentPorts.h): the stable names under
// /dev/serial/by-id, then /dev/ttyUSB*, /dev/ttyACM* and the built-in
// /dev/ttyS* whose UART the kernel detected, each group sorted by number.
// Returns an empty list when there are none.
QStringList PresentSerialDevices();
