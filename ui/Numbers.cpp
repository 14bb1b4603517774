#include "ui/Numbers.h"

#include <charconv>
#include <cmath>

namespace {

// The bytes of a blank at the start of `text`, 0 when it begins with none:
// ASCII space and controls \t \n \v \f \r, and the Unicode spaces U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
size_t BlankAt(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned first = byte(at);
    if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
    if (first == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) return 2;
    if (first == 0xE1 && byte(at + 1) == 0x9A && byte(at + 2) == 0x80) return 3;
    if (first == 0xE2 && byte(at + 1) == 0x80) {
        const unsigned third = byte(at + 2);
        if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF)
            return 3;
    }
    if (first == 0xE2 && byte(at + 1) == 0x81 && byte(at + 2) == 0x9F) return 3;
    if (first == 0xE3 && byte(at + 1) == 0x80 && byte(at + 2) == 0x80) return 3;
    return 0;
}

// The length of the blank that ends text[0..end), 0 when none does.
size_t BlankBefore(std::string_view text, size_t end) {
    for (size_t length = 1; length <= 3 && length <= end; ++length) {
        if (BlankAt(text, end - length) == length) return length;
    }
    return 0;
}

}  // namespace

ConvertError::ConvertError(std::string_view text)
    : std::runtime_error("'" + std::string(text) + "' is not a valid integer value") {}

std::string_view TrimBlanks(std::string_view text) {
    size_t first = 0;
    while (size_t blank = BlankAt(text, first)) first += blank;
    size_t end = text.size();
    while (end > first) {
        const size_t blank = BlankBefore(text, end);
        if (blank == 0) break;
        end -= blank;
    }
    return text.substr(first, end - first);
}

int32_t StrToInt(std::string_view text) {
    std::string_view digits = TrimBlanks(text);
    // from_chars takes '-' but not '+': a '+' before digits is a sign too.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') throw ConvertError(text);
    }
    if (digits.empty()) throw ConvertError(text);
    int32_t value = 0;
    const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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
