// SimIniFields: the value of one key of the simulator's config file read
// into its type, for the files that read the file (SimIni.cpp,
// SimIniValueKeys.cpp, SimIniDevice.cpp); nothing outside them includes it.
//
// Every reader takes the text after '=' and returns the value, or throws
// BadValue with what is wrong; the line loop of ParseSimConfig adds the
// file, the line and the key. Nothing else is changed by a failure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimConfig.h"

namespace SimIni {

// A parse error carries its message up to the line loop, which adds the
// file, line and key.
struct BadValue {
    std::string message;
};

// `text` without the blanks, tabs and carriage returns around it.
std::string Trim(const std::string& text);
// `text` in lower-case ASCII.
std::string Lower(std::string text);
// Items of a list separated by commas and/or blanks.
std::vector<std::string> Items(const std::string& text);

// Decimal, or hexadecimal with 0x, within [low, high].
long long Number(const std::string& text, long long low, long long high);
// A time of 0 to 60000 ms, fractions allowed.
double Milliseconds(const std::string& text);
// yes/no, on/off, true/false, 1/0.
bool Flag(const std::string& text);
// A slave address, 1 to 255.
uint8_t Address(const std::string& text);
// An exception code, 1 to 255.
uint8_t ExceptionCode(const std::string& text);
// "8N1", "8E1", "7O2": data bits, parity, stop bits.
CharFormat Format(const std::string& text);
// A baud rate, 50 to 4000000.
int32_t Baud(const std::string& text);
// Ranges "first-last" or single addresses, at least one; `noun` names what
// they hold in the message when none is given.
std::vector<RegisterRange> Ranges(const std::string& text, const char* noun);
// The status block's values from its first register, at most kStatusCount.
std::array<uint16_t, kStatusCount> Status(const std::string& text);
// Hex bytes without 0x ("52 54 01"), at least one.
std::vector<uint8_t> Bytes(const std::string& text);
// A text of printable ASCII of at most `maxSize` characters: in double
// quotes (which may hold blanks at its ends, ';' and '#', or nothing), or
// bare, without the blanks around it.
std::string AsciiText(const std::string& text, size_t maxSize);
// Kinds of request (all, number, status, write, other) as a set of
// kNumberRequest, kStatusRequest, kWriteRequest and kOtherRequest.
uint32_t RequestSet(const std::string& text);
// The functions of `text`, each one of `allowed` (else the message says it
// is not `which`), as a set of FunctionBit.
uint32_t Functions(const std::string& text, uint32_t allowed, const char* which);

}  // namespace SimIni
