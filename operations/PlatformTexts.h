// PlatformTexts: what the user can do about a failure, in the terms of the
// system the program runs on. One implementation per system
// (PlatformTexts_posix.cpp, PlatformTexts_win.cpp), chosen by the build, so
// that no sentence names what the other system has (a Unix group on
// Windows).
#pragma once

#include <string>

// The hint for a serial device the user may not open, naming `device`:
// on Linux, membership of the group that owns the serial devices (dialout);
// on Windows, the rights on the port.
std::string AccessDeniedHint(const std::string& device);
