// Windows-1251 text through glibc's iconv.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "journal/OperationJournal.h"

namespace {

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Length of the character at `at`: the whole sequence when a well-formed
// UTF-8 one starts there, else 1. A malformed sequence thus costs one byte
// only, and whatever follows it (a line feed, the next character) survives.
size_t CharacterLength(const std::string& text, size_t at, bool sourceIsUtf8) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (!sourceIsUtf8 || lead < 0x80) return 1;
    size_t length = 0;
    // The second byte's range also rules out overlong forms, surrogates and
    // code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    if (length > text.size() - at) return 1;
    if (byte(at + 1) < low || byte(at + 1) > high) return 1;
    for (size_t i = 2; i < length; ++i) {
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 1;
    }
    return length;
}

// Without a converter the file would get the source bytes in the wrong code
// page; ASCII is the same in both, everything else becomes '?'.
std::string AsciiOnly(const std::string& text, bool sourceIsUtf8) {
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size(); at += CharacterLength(text, at, sourceIsUtf8)) {
        const char c = text[at];
        out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    }
    return out;
}

// Runs glibc's iconv over the whole text. A sequence the target cannot take
// (or that is malformed) becomes one '?', and conversion goes on after it:
// a journal line must never be lost over one odd character.
std::string Convert(const char* to, const char* from, const std::string& text, bool sourceIsUtf8) {
    if (IsAscii(text)) return text;  // both code pages agree on ASCII
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return AsciiOnly(text, sourceIsUtf8);

    std::string out;
    out.reserve(text.size() * 2);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buffer[512];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        out.push_back('?');
        if (errno == EINVAL) break;  // truncated sequence at the end of the text
        // A well-formed character the target lacks goes as a whole; a
        // malformed byte goes alone, and conversion picks up right after it.
        const size_t skip =
            CharacterLength(text, static_cast<size_t>(in - text.data()), sourceIsUtf8);
        in += skip;
        inLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string Utf8ToCp1251(const std::string& utf8) { return Convert("CP1251", "UTF-8", utf8, true); }

std::string Cp1251ToUtf8(const std::string& cp1251) {
    return Convert("UTF-8", "CP1251", cp1251, false);
}
