#include "settings/IniFile.h"

#include <cerrno>
#include <charconv>

#include "settings/AtomicFile.h"
#include "settings/IniText.h"

int32_t GetProfileInt(const std::string& section, const std::string& key, int32_t defaultValue,
                      const std::string& file) {
    const std::optional<std::string> stored = GetProfileString(section, key, file);
    if (!stored) return defaultValue;
    // The stored value comes without the blanks around it (TrimIniBlanks).
    const std::string_view digits = *stored;
    // from_chars takes exactly an optional '-' and decimal digits and reports
    // overflow, which is the whole accepted syntax; it must consume everything.
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return defaultValue;
    return value;
}

std::optional<std::string> GetProfileString(const std::string& section, const std::string& key,
                                            const std::string& file) {
    std::string text;
    if (ReadRegularFile(file, text) != FileRead::kOk) return std::nullopt;
    return FindIniValue(text, section, key);
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file) {
    if (!IsStorableIniEntry(section, key, value)) return false;
    std::string text;
    // A file that exists but cannot be read must not be replaced by a file
    // that holds only the new key.
    if (ReadRegularFile(file, text) == FileRead::kFailed) return false;
    return WriteFileAtomically(file, SetIniValue(text, section, key, value));
}
