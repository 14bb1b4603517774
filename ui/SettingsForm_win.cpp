#include "ui/SettingsForm.h"

// A Com number is the system's COM port of that number.
PortListKind PlatformPortList() { return PortListKind::SystemPorts; }
