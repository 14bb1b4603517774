/*
 * Lays numbers and texts into 16-bit register words and computes what a live value shows at a
 * given time. LiveWords keeps no state: the same value, time and seed give the same words, in
 * whatever order they are asked for. Its results pass through FloatWords or IntegerWords, the same
 * functions that lay constants, so both share one word order.
 */
#include "sim/SimValues.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// SplitMix64's finaliser: a well-mixed 64-bit hash of `x`.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// `x` rounded to the nearest integer, as the two's complement bits an integer
// register holds; beyond the 64-bit range it stops at the limit.
uint64_t IntegerBits(double x) {
    // Halves round away from zero, so -2.5 becomes -3. Negative numbers go through int64_t below,
    // because converting a negative double straight to unsigned is undefined.
    x = std::round(x);
    if (!(x > -9223372036854775808.0)) return uint64_t{1} << 63;  // also NaN
    if (x < 9223372036854775808.0) return static_cast<uint64_t>(static_cast<int64_t>(x));
    if (x < 18446744073709551616.0) return static_cast<uint64_t>(x);
    return ~uint64_t{0};
}

std::vector<uint16_t> NumberWords(double x, SimValueType type) {
    return IsFloat(type) ? FloatWords(x, type) : IntegerWords(IntegerBits(x), type);
}

}  // namespace

uint16_t WidthOf(SimValueType type) {
    switch (type) {
        case SimValueType::vtU32:
        case SimValueType::vtF32:
            return 2;
        case SimValueType::vtU64:
        case SimValueType::vtF64:
            return 4;
        case SimValueType::vtBit:
        case SimValueType::vtU16:
            break;
    }
    return 1;
}

bool IsFloat(SimValueType type) {
    return type == SimValueType::vtF32 || type == SimValueType::vtF64;
}

std::vector<uint16_t> IntegerWords(uint64_t bits, SimValueType type) {
    if (type == SimValueType::vtBit) return {static_cast<uint16_t>(bits & 1)};
    const uint16_t width = WidthOf(type);
    std::vector<uint16_t> words(width);
    for (uint16_t i = 0; i < width; ++i) {
        // High word first: 0x12345678 as vtU32 gives 0x1234, 0x5678. Bits above the width are
        // dropped, so a 16-bit counter wraps from 65535 to 0.
        words[i] = static_cast<uint16_t>(bits >> (16 * (width - 1 - i)));
    }
    return words;
}

std::vector<uint16_t> FloatWords(double value, SimValueType type) {
    if (type == SimValueType::vtF64) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return IntegerWords(bits, SimValueType::vtU64);
    }
    // Any type but vtF64 is laid as a 32-bit float; 1.0 gives 0x3F80, 0x0000.
    const auto single = static_cast<float>(value);
    uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    return IntegerWords(bits, SimValueType::vtU32);
}

std::vector<uint16_t> TextWords(const std::string& text) {
    std::vector<uint16_t> words((text.size() + 1) / 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint16_t>(static_cast<unsigned char>(text[i]));
        // The first character of a pair is the high byte, and an odd end is padded with zero:
        // `ABC` gives 0x4142, 0x4300.
        words[i / 2] |= i % 2 == 0 ? static_cast<uint16_t>(byte << 8) : byte;
    }
    return words;
}

std::vector<uint16_t> LiveWords(const LiveValue& value, std::chrono::milliseconds t,
                                uint64_t seed) {
    // A period of zero or less counts as 1 ms, which avoids a division by zero.
    const int64_t period = value.periodMs > 0 ? value.periodMs : 1;
    const int64_t ms = t.count();
    // The number of whole periods, rounded down also before the start.
    int64_t n = ms / period;
    // Division rounds toward zero, so -1 ms of a 1000 ms period gives 0 and is corrected to -1.
    // The phase is then 0.999 and stays within [0, 1).
    if (ms % period < 0) --n;
    const double phase = static_cast<double>(ms - n * period) / static_cast<double>(period);

    switch (value.wave) {
        case SimWave::wvCounter:
            if (IsFloat(value.type)) return FloatWords(value.a + value.b * n, value.type);
            // Modulo 2^64 a negative n works too: n = -1 gives start - step.
            return IntegerWords(value.start + value.step * static_cast<uint64_t>(n), value.type);
        case SimWave::wvRamp:
            // From 0 to 100 in 60 s gives 75 at 45 s, then jumps back to 0 at 60 s.
            return NumberWords(value.a + (value.b - value.a) * phase, value.type);
        case SimWave::wvSine:
            return NumberWords(value.a + value.b * std::sin(2 * std::numbers::pi * phase),
                               value.type);
        case SimWave::wvRandom:
            break;
    }
    const uint64_t place = static_cast<uint64_t>(value.table) << 16 | value.first;
    // n is part of the hash, so a draw holds for its whole period, and the place gives each table
    // and address a draw of its own.
    const uint64_t draw = Mix(seed ^ Mix(place) ^ Mix(static_cast<uint64_t>(n) + 0x5EED));
    if (IsFloat(value.type)) {
        // The shift leaves 53 bits, as many as a double holds exactly.
        const double unit = static_cast<double>(draw >> 11) * 0x1.0p-53;  // [0, 1)
        return FloatWords(value.a + (value.b - value.a) * unit, value.type);
    }
    // Integers a..b inclusive, counted in two's complement: the width of the
    // range is b - a + 1 modulo 2^64, 0 for the whole 64-bit range.
    const uint64_t low = IntegerBits(value.a);
    // For 5 to 8 the span is 4, so a draw of 10 gives 5 + 2 = 7.
    const uint64_t span = IntegerBits(value.b) - low + 1;
    return IntegerWords(low + (span == 0 ? draw : draw % span), value.type);
}
