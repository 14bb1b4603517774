#include "win32/StrToInt.h"

#include <charconv>

ConvertError::ConvertError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value") {}

int32_t StrToInt(const std::string& text) {
    // Blanks as the Qt window trims them: spaces, tabs and line breaks.
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) throw ConvertError(text);
    const auto last = text.find_last_not_of(" \t\r\n\v\f");
    std::string_view digits(text.data() + first, last - first + 1);
    // from_chars takes '-' but not '+'; a '+' followed by digits is a number
    // here as in the Qt window.
    if (digits.front() == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits.front() == '-' || digits.front() == '+')
            throw ConvertError(text);
    }
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) throw ConvertError(text);
    return value;
}

std::string IntToStr(int32_t value) { return std::to_string(value); }
