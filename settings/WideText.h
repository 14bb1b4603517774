// UTF-8, the program's text, to and from UTF-16, the Windows W API's (WideText_win.cpp;
// Windows only).
#pragma once

#include <string>

// A malformed UTF-8 sequence becomes U+FFFD.
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
