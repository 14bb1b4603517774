// Windows-1251 text through the system's own code page tables
// (MultiByteToWideChar and WideCharToMultiByte), no iconv.
#include <windows.h>

#include <string>

#include "journal/OperationJournal.h"

namespace {

constexpr UINT kCp1251 = 1251;

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// `from` to UTF-16. Without MB_ERR_INVALID_CHARS a malformed byte becomes one
// U+FFFD, so a line is never lost over one odd character.
std::wstring Wide(UINT from, const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(from, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(from, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string Narrow(UINT to, const std::wstring& wide, bool replaceUnmappable) {
    const int size = static_cast<int>(wide.size());
    // UTF-8 takes no default character; for Windows-1251 every character
    // without a place in the code page becomes '?'.
    const char* fallback = replaceUnmappable ? "?" : nullptr;
    const int length = WideCharToMultiByte(to, 0, wide.data(), size, nullptr, 0, fallback, nullptr);
    if (length <= 0) return {};
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(to, 0, wide.data(), size, narrow.data(), length, fallback, nullptr);
    return narrow;
}

}  // namespace

std::string Utf8ToCp1251(const std::string& utf8) {
    if (IsAscii(utf8)) return utf8;  // both code pages agree on ASCII
    std::wstring wide = Wide(CP_UTF8, utf8);
    // The replacement character of a malformed byte has no Windows-1251
    // form; it is to read '?' like every other character without one.
    for (wchar_t& c : wide) {
        if (c == 0xFFFD) c = L'?';
    }
    return Narrow(kCp1251, wide, true);
}

std::string Cp1251ToUtf8(const std::string& cp1251) {
    if (IsAscii(cp1251)) return cp1251;
    return Narrow(CP_UTF8, Wide(kCp1251, cp1251), false);
}
