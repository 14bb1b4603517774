// Text and integer conversions of the window code.
//
// StrToInt accepts an optionally signed decimal integer that fits 32 bits,
// with blanks around it; anything else (an empty text, letters, a hex
// prefix, a number too large) throws ConvertError whose text is
// "'<text>' is not a valid integer value". IntToStr writes plain decimal,
// "-" for negative numbers.
#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

class ConvertError : public std::runtime_error {
public:
    explicit ConvertError(const QString& text);
};

// Returns the value of `text`; throws ConvertError when it is no integer.
int32_t StrToInt(const QString& text);

QString IntToStr(int32_t value);
