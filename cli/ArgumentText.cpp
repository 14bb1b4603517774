/*
 * Converts argument text by plain ASCII comparisons, independent of the locale; a byte outside the
 * tested range makes a number invalid but passes through a word unchanged.
 */
#include "cli/ArgumentText.h"

std::optional<int32_t> DecimalArg(const std::string& text, int32_t high) {
    // Nine digits cannot overflow int32_t before the range is checked.
    if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > high) return std::nullopt;
    return value;
}

std::string LowerArg(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}
