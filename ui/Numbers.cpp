/*
 * Converts typed text to numbers and back. StrToInt refuses bad text with ConvertError, while
 * DecimalOf answers NaN and leaves it to its caller to check the characters first.
 */
#include "ui/Numbers.h"

#include <charconv>
#include <cmath>

#include "settings/Blanks.h"

ConvertError::ConvertError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value") {}

int32_t StrToInt(std::string_view text) {
    std::string_view digits = TrimTypedBlanks(text);
    // from_chars takes '-' but not '+': a '+' before digits is a sign too.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        // from_chars takes a '-' itself, so without this check "+-5" would read as -5.
        if (!digits.empty() && digits.front() == '-') throw ConvertError(text);
    }
    if (digits.empty()) throw ConvertError(text);
    int32_t value = 0;
    const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used: "12a" stops at 'a', and 2147483648 comes back as an
    // out-of-range error.
    if (error != std::errc() || rest != digits.data() + digits.size()) throw ConvertError(text);
    return value;
}

std::string IntToStr(int32_t value) { return std::to_string(value); }

double DecimalOf(const std::string& text) {
    double value = std::nan("");
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    std::from_chars(begin, end, value);
    return value;
}
