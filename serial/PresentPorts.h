// PresentPorts: the serial ports this machine has now, for the port or
// device choice of a settings dialog. Needs no toolkit.
//
// On Linux (PresentPorts_posix.cpp) the ports are the device nodes a user
// would pick: the stable names under /dev/serial/by-id first, then
// /dev/ttyUSB*, /dev/ttyACM* and the built-in /dev/ttyS* whose UART the
// kernel detected (every PC has nodes ttyS0..ttyS31 whether or not a UART
// sits behind them; sysfs reports the UART type, 0 for none, and a node
// without that attribute is kept, since it may be real). Each group is sorted
// by number (ttyUSB2 before ttyUSB10). Nothing is opened.
//
// On Windows (PresentPorts_win.cpp) the ports are every COM port the system
// knows, whatever its number: those the drivers registered
// (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) and every COMn device name the system
// holds (QueryDosDevice), which also finds a port mapped while the program
// runs (under Wine, a link $WINEPREFIX/dosdevices/comN). A port the Ports
// device class describes gets its friendly name from there ("USB Serial Port
// (COM12)"). Sorted by number. Nothing is opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PresentPort {
    // The COM number on Windows ("COM12": 12); 0 on Linux, where the port
    // map names a device by its path.
    int32_t number = 0;
    // What to open: the device path on Linux ("/dev/ttyUSB0"), the system's
    // name of the port on Windows ("COM12").
    std::string device;
    // What to show in a list: the system's own description where it has
    // one, otherwise `device`.
    std::string name;
};

// The ports present now, in the order above. Empty when there are none, and
// when the system cannot be asked.
std::vector<PresentPort> PresentSerialPorts();

// PresentSerialPorts with other folders in place of /dev and /sys (Linux
// only: for tests). Paths in the result start with `devRoot`.
std::vector<PresentPort> PresentSerialPortsUnder(const std::string& devRoot,
                                                 const std::string& sysRoot);
