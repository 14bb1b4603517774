/*
 * Walks the text one UTF-8 sequence at a time: Utf8SequenceLength checks and decodes the next one,
 * then PrintableText either copies its bytes unchanged or has AppendEscape write an escape.
 * Malformed input comes out byte by byte and does not stop the loop. No state is kept between
 * calls.
 */
#include "settings/PrintableText.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendEscape(std::string& out, const char* format, unsigned value) {
    // The longest escape, a backslash, u and four hex digits, takes 7 bytes with its terminator;
    // no code point above U+2069 is escaped.
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text, size_t at, uint32_t* codePoint) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(at);
    size_t length = 0;
    uint32_t value = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: E2 80 AE goes 0x2, 0x80, 0x202E.
        value = (value << 6) | (byte(at + i) & 0x3Fu);
    }
    // Indexed by length: a value below its entry would fit a shorter sequence and is overlong. E0
    // 80 80 decodes to 0, below 0x800, and is refused.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}

namespace {

// Characters that reorder the text around them rather than show: the
// bidirectional embeddings and overrides (U+202A..U+202E) and isolates
// (U+2066..U+2069), and the line and paragraph separators (U+2028, U+2029).
// A device's name holding them could show the engineer another text than
// the one it sent.
bool Reorders(uint32_t codePoint) {
    return (codePoint >= 0x202A && codePoint <= 0x202E) ||
           (codePoint >= 0x2066 && codePoint <= 0x2069) || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        uint32_t codePoint = 0;
        const size_t length = Utf8SequenceLength(text, at, &codePoint);
        if (length == 0) {
            AppendEscape(out, "\\x%02x", static_cast<uint8_t>(text[at]));
            // Only this byte is skipped, so valid text right after it survives: E2 41 gives an
            // escape for E2, then A.
            ++at;
            continue;
        }
        if (codePoint < 0x20 || codePoint == 0x7F) {
            AppendEscape(out, "\\x%02x", codePoint);
        } else if ((codePoint >= 0x80 && codePoint <= 0x9F) || Reorders(codePoint)) {
            AppendEscape(out, "\\u%04x", codePoint);
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out;
}
