// Reading and editing INI text in memory, line by line.
//
// A line whose first non-blank character is '[' opens a section named by the
// text up to ']' (blanks around the name ignored). A line starting with ';'
// or '#' is a comment. Any other line with '=' inside a section holds a key:
// the name before the first '=', the value after it, both without
// surrounding blanks. Names compare without regard to ASCII letter case. When
// a section or a key occurs more than once, the first one counts, both for
// reading and for editing. Lines before the first section, lines without '='
// and a UTF-8 byte-order mark are kept but hold no keys.
//
// Editing changes at most one line or adds lines; every other byte of the
// text, line endings included, stays as it was.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Returns the value of section/key in `text`, or nullopt when the section or
// the key does not exist.
std::optional<std::string> FindIniValue(std::string_view text, std::string_view section,
                                        std::string_view key);

// Returns true when section/key = value can be written as one line that reads
// back the same: names not empty, without line breaks or blanks at either
// end, the section without ']', the key without '=' and not starting with
// '[', ';' or '#'; the value without line breaks or blanks at either end
// (it may be empty).
bool IsStorableIniEntry(std::string_view section, std::string_view key, std::string_view value);

// Returns `text` with section/key holding `value`. An existing key keeps its
// line, its name's spelling and the blanks around '=', only the value is
// replaced. A new key goes after the last key of its section (right after the
// header when the section has none); a new section goes at the end, after one
// blank line. New lines use the line ending the text already uses ("\r\n" or
// "\n"). The entry must be storable (IsStorableIniEntry).
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key,
                        std::string_view value);
