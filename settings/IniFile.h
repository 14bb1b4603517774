// Profile-file access to settings.ini: the two operations through which the
// program reads and writes every setting.
//
// The file is plain INI text: "[section]" lines open sections, "key=value"
// lines hold values. Section and key names match regardless of letter case;
// the rules of the text are those of settings/IniText.h. A write changes only
// the line of its key (or adds lines), so comments, unknown sections and keys,
// blank lines and line endings survive every save.
// Every write rewrites the whole file atomically: the new text goes to a
// temporary file in the same folder, is flushed to disk and then renamed over
// the old file, so an interrupted save never leaves a truncated settings.ini.
// Only a regular file (or a link to one) counts as the file: a FIFO, a device
// or a folder in its place is treated as a file that cannot be read, so reads
// give their defaults and writes fail, and neither waits on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The file the program keeps its settings in, relative to the working directory.
inline constexpr const char* kSettingsFile = "settings.ini";

// Returns the integer stored under section/key of `file`.
// Returns `defaultValue` when the file, the section or the key does not exist,
// or when the stored text is not a decimal integer that fits 32 bits
// (surrounding blanks and one leading '-' are accepted; a '+' sign, a
// hexadecimal prefix, trailing characters, an empty value or a number outside
// -2147483648..2147483647 give the default).
int32_t GetProfileInt(const std::string& section, const std::string& key, int32_t defaultValue,
                      const std::string& file);

// Returns the text stored under section/key of `file`, or nullopt when the
// file, the section or the key does not exist or the file cannot be read.
// The text comes without the blanks around it.
std::optional<std::string> GetProfileString(const std::string& section, const std::string& key,
                                            const std::string& file);

// Makes section/key of `file` hold `value`: the file and the section are
// created when missing, an existing value is replaced, and every other
// section, key, comment and the order of lines are kept.
// Returns true on success. On failure (folder or file not writable, file not
// readable, disk full, or an entry that cannot be one line that reads back the
// same: empty names, line breaks, ']' in the section, '=' in the key, blanks
// around the value) returns false, the file is left exactly as it was and no
// temporary file remains.
bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file);
