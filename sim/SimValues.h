// SimValues: how a simulated device lays a value into its registers, and what
// a live value is at a given time.
//
// Registers are big-endian: a 32- or 64-bit value puts its highest word into
// the first register (word order ABCD, as the Modbus application protocol
// sends every register high byte first); text takes two ASCII bytes per
// register, high byte first. Integers of any width take negative numbers in
// two's complement.
//
// A live value (SimConfig.h) is computed afresh from the time since the line
// started whenever a request reads it; nothing ticks in between, so a test
// that drives the clock sees exactly the value of that moment. A random value
// is drawn from a hash of the seed, the value's place and the number of the
// period: it stays the same within a period and needs no state.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/SimConfig.h"

// Registers (or bits) a value of `type` covers: 1, 2 or 4.
uint16_t WidthOf(SimValueType type);
bool IsFloat(SimValueType type);

// The registers of the integer `bits` (two's complement) as `type` holds it:
// its lowest 16, 32 or 64 bits, highest word first; a bit is bits & 1.
std::vector<uint16_t> IntegerWords(uint64_t bits, SimValueType type);
// The registers of `value` as an IEEE 754 float of `type` (vtF32, vtF64).
std::vector<uint16_t> FloatWords(double value, SimValueType type);
// Two bytes per register, high byte first; an odd length ends with a 0 byte.
std::vector<uint16_t> TextWords(const std::string& text);

// The registers (or the bit) of `value` at `t` since the line started. `seed`
// tells random values of different devices apart.
std::vector<uint16_t> LiveWords(const LiveValue& value, std::chrono::milliseconds t, uint64_t seed);
