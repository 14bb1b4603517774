// Text and integer conversions of the window code, as the Qt window has them.
//
// StrToInt accepts an optionally signed decimal integer that fits 32 bits,
// with blanks around it; anything else (an empty text, letters, a hex
// prefix, a number too large) throws ConvertError whose text is
// "'<text>' is not a valid integer value". IntToStr writes plain decimal,
// "-" for negative numbers. Texts are UTF-8.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const std::string& text);
};

// Returns the value of `text`; throws ConvertError when it is no integer.
int32_t StrToInt(const std::string& text);

std::string IntToStr(int32_t value);
