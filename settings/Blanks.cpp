/*
 * Strips blanks from the ends of a text by narrowing the view, so no bytes are copied or changed.
 * Three of the four functions pass a set of single-byte blanks to shared helpers. The fourth, for
 * typed text, matches whole UTF-8 sequences of one to three bytes, forward from the start and then
 * backward from the end.
 */
#include "settings/Blanks.h"

#include <cstddef>

namespace {

constexpr std::string_view kSpacesAndTabs = " \t";
constexpr std::string_view kLineEnd = " \t\r\n";
constexpr std::string_view kAsciiWhiteSpace = " \t\n\v\f\r";

std::string_view TrimEnd(std::string_view text, std::string_view blanks) {
    const size_t last = text.find_last_not_of(blanks);
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string_view Trim(std::string_view text, std::string_view blanks) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return TrimEnd(text.substr(first), blanks);
}

// The bytes of a blank of TrimTypedBlanks at text[at], 0 when none starts
// there.
size_t TypedBlankAt(std::string_view text, size_t at) {
    // Past the end this reads as 0, which is in no blank, so a sequence cut short never matches
    // and the forward loop stops at the end of the text. The cast keeps bytes from 0x80 up
    // positive where char is signed.
    const auto byte = [&](size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned first = byte(at);
    if (kAsciiWhiteSpace.find(static_cast<char>(first)) != std::string_view::npos) return 1;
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

// The length of the blank of TrimTypedBlanks that ends text[0..end), 0 when
// none does.
size_t TypedBlankBefore(std::string_view text, size_t end) {
    // Accepts only a blank that fills the tried length exactly: with "5" followed by C2 A0, length
    // 1 sees A0 alone and fails, length 2 matches.
    for (size_t length = 1; length <= 3 && length <= end; ++length) {
        if (TypedBlankAt(text, end - length) == length) return length;
    }
    return 0;
}

}  // namespace

std::string_view TrimIniBlanks(std::string_view text) { return Trim(text, kSpacesAndTabs); }

std::string_view TrimLineEnd(std::string_view text) { return TrimEnd(text, kLineEnd); }

std::string_view TrimWhiteSpace(std::string_view text) { return Trim(text, kAsciiWhiteSpace); }

std::string_view TrimTypedBlanks(std::string_view text) {
    size_t first = 0;
    while (size_t blank = TypedBlankAt(text, first)) first += blank;
    size_t end = text.size();
    while (end > first) {
        const size_t blank = TypedBlankBefore(text, end);
        if (blank == 0) break;
        end -= blank;
    }
    return text.substr(first, end - first);
}
