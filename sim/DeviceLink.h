// DeviceLink: a fixed, well-known name for the simulator's pseudo-terminal.
//
// The pseudo-terminal gets a new number every run; a symbolic link at a path
// the user chooses lets settings keep one device name. A link is never made
// over something that may matter: a regular file, a folder, or a link that
// still leads somewhere (perhaps another simulator's terminal) stays as it
// is. Only a dangling link, left by a run that ended without cleaning up, is
// replaced, and atomically (a new link renamed over the old one).
#pragma once

#include <string>

// Makes `link` a symbolic link to `target`. Returns true on success. On
// failure returns false, sets `*error` to why, and leaves `link` as it was.
bool MakeDeviceLink(const std::string& link, const std::string& target, std::string* error);

// Removes `link` if it is still a symbolic link to `target`; anything else
// found there (someone replaced it) is left alone.
void RemoveDeviceLink(const std::string& link, const std::string& target);
