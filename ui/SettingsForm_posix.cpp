#include "ui/SettingsForm.h"

// A Com number opens the device settings.ini maps it to.
PortListKind PlatformPortList() { return PortListKind::ComNumbers; }
