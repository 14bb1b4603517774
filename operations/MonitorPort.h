// MonitorPort: which port the line monitor listens on.
//
// settings.ini's [monitor] port names it, as "COMn" or the number n (letter
// case does not matter), so that the monitor can listen on an adapter of its
// own, a tap of the line, while every operation goes on using the settings'
// port; the port map ([ports]) says what that number opens, as for any
// port. Without the key, with it empty or naming no port (anything but a
// number of 1 or more), the monitor listens on the settings' port
// ([serial] port). Both front ends read it at every start of the monitor;
// nothing writes it.
#pragma once

#include <string>

#include "settings/LinkSettings.h"

inline constexpr const char* kMonitorSection = "monitor";
inline constexpr const char* kMonitorPortKey = "port";

// `settings` with the port the monitor listens on as `settingsFile` names
// it; every other setting as it is.
LinkSettings MonitorLinkSettings(const LinkSettings& settings, const std::string& settingsFile);
