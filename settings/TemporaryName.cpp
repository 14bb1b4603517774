/*
 * Builds the prefix of temporary names and recognises such names by exact length, prefix and
 * alphanumeric tail.
 */
#include "settings/TemporaryName.h"

std::string TemporaryPrefix(const std::string& fileName) { return "." + fileName + "."; }

bool IsTemporaryName(std::string_view entry, std::string_view prefix) {
    constexpr size_t kRandomPart = 6;  // the "XXXXXX" of the template
    // The prefix .settings.ini. has 14 characters, so an entry must have exactly 20.
    if (entry.size() != prefix.size() + kRandomPart || !entry.starts_with(prefix)) return false;
    for (const char c : entry.substr(prefix.size())) {
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) return false;
    }
    return true;
}
