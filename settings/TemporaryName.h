// TemporaryName: the names of the atomic save's temporary files, for both
// platforms' implementations of it (AtomicFile_posix.cpp, AtomicFile_win.cpp).
#pragma once

#include <string>
#include <string_view>

// How old a leftover must be before a save removes it: a save writes its
// temporary file within milliseconds, so one untouched for a minute belongs
// to a save that was killed, not to one still running.
inline constexpr int kStaleTemporarySeconds = 60;

// The beginning of every temporary name of `fileName`: "." + name + ".".
std::string TemporaryPrefix(const std::string& fileName);

// True when `entry` is exactly a temporary name of the save: `prefix` and
// six characters of [A-Za-z0-9] (mkstemp's "XXXXXX").
bool IsTemporaryName(std::string_view entry, std::string_view prefix);
