// FrameSilence: the silence that ends a Modbus RTU frame (t3.5), the one rule
// the master's read interval, the line monitor's frame splitter and the
// simulator's answers all start from.
//
// The silence is 3.5 character times at the line's rate. Above 19200 bit/s
// it is a fixed 1750 µs, as the Modbus serial line guide sets it, so that
// fast lines need no sub-millisecond timers. A rate of 0 or below (no line
// has one, a hand-edited settings file can) gets the fixed silence too
// instead of a division by zero. The value is unrounded: each user rounds it
// to the unit its timers take.
#pragma once

#include <cstdint>

inline constexpr double kFrameSilenceCharacters = 3.5;
// Above this rate the character time no longer sets the silence.
inline constexpr int32_t kFixedSilenceAbove = 19200;
inline constexpr double kFixedSilenceMs = 1.75;

// Time one character of `bitsPerChar` bits takes at `baudrate`, in ms.
inline constexpr double CharacterMs(double bitsPerChar, int32_t baudrate) {
    return 1000.0 * bitsPerChar / baudrate;
}

// t3.5 for characters of `bitsPerChar` bits at `baudrate`, in ms.
inline constexpr double FrameSilenceMs(double bitsPerChar, int32_t baudrate) {
    if (baudrate <= 0 || baudrate > kFixedSilenceAbove) return kFixedSilenceMs;
    return kFrameSilenceCharacters * CharacterMs(bitsPerChar, baudrate);
}
