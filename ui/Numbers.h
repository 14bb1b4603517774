// Numbers typed by the user: the windows' text-to-integer conversion, one
// for both toolkits.
//
// StrToInt takes an optional sign and decimal digits, with blanks around them
// (TrimTypedBlanks of settings/Blanks.h: ASCII white space and the Unicode
// spaces a paste can bring: no-break, thin, ideographic, ...), and throws ConvertError for anything
// else (a number out of the 32-bit range, "0x10", "1e3", "12a", an empty text). The settings
// dialogs let it throw: the window's error report shows the text.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(std::string_view text);
};

int32_t StrToInt(std::string_view text);
std::string IntToStr(int32_t value);

// A decimal number with '.' whatever the locale ("21.5", "-1e-3", "inf",
// a leading '+'); NaN for none.
double DecimalOf(const std::string& text);
