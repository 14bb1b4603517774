// TextReadBack: where a device's text ends after a write of its first
// registers, for the read-back of a text write (mbtester-cli write --type
// str, the register window's "Записать" on a str row).
//
// A text lies in registers two bytes each and ends at its first NUL byte
// (modbus/RegisterValue.h). A text written with one (an odd number of
// bytes, or a word of zeros after it) ends where it was written. One of an
// even number of bytes fills its last register and ends only where the
// device's next NUL is: the registers after it may still hold the rest of
// what they held ("Hi" written over "Hello!" reads "Hillo!"). Reading back
// only the registers written would report "Hi" while the device shows
// "Hillo!"; ReadTextEnd reads on to find where the text ends.
//
// It reads from the register after those written, one register first and
// twice as many with each read after (up to 8), since most texts end soon;
// a read the device refuses as reaching past its registers ("недопустимый
// адрес данных (исключение 2)") is made again one register at a time, so
// that a text ending with the device's last register ends there. It stops at
// a register holding a NUL byte; at the device's last register; at address
// 65535 or the most registers one read of a text carries (kMaxReadRegisters
// from the text's first); at kMostReadAhead registers after those written,
// a device whose registers hold no NUL being no reason to read it all
// (`endNotFound`); or at a request that fails otherwise (no answer, Stop,
// another exception), which leaves the end unknown. Each request goes
// through the session: a failed one is journaled and counted as any other
// read.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "modbus/RegisterValue.h"
#include "operations/RegisterSession.h"

// How many registers after those written the read-back looks at, at most:
// 32 characters more.
inline constexpr size_t kMostReadAhead = 16;

struct TextEnd {
    std::string text;        // from the first register written, as DecodeValue shows it
    uint16_t after = 0;      // the first register after those written
    uint16_t continues = 0;  // registers from `after` that hold more of the text
    std::optional<RegisterOutcome> failure;  // the request that left the end unknown
    bool endNotFound = false;  // kMostReadAhead registers read and the text still went on
};

// Reads on from the register after `written`, which were written from
// `first` of the session's device and read back as they were, until the
// text ends, as described above. Makes no request when `written` holds a
// NUL byte.
TextEnd ReadTextEnd(RegisterSession& session, uint16_t first, std::span<const uint16_t> written,
                    WordOrder order);

// The words when the text does not end where it was written: "текст
// продолжается в регистрах 2006..2007: Hillo!" ("в регистре 2006" for one),
// "конец текста не прочитан: нет ответа" (both, joined by "; ", when the
// text went on up to a failed request), "...; конец текста не найден до
// регистра 2021" when the read-ahead ended first; "" when it ends there. The front
// ends put it after "записано, но " and "Записано <address> = <text>, но ".
std::string TextEndNote(const TextEnd& end);
