// FrameDecoder: what one Modbus RTU frame seen on a line says, for a
// listener that has nothing but its bytes.
//
// A listener does not know which request a frame answers, so the frame is
// read by its function code and length alone. For the two functions the
// program speaks the length tells the direction: a read (3) request is
// always 8 bytes and a read answer never is (its length is odd: 5 + an even
// byte count); a write (16) answer is always 8 bytes and a write request is
// longer (9 + its byte count). A function code with bit 7 set is an
// exception answer. Other functions are named but not decoded. Every field
// that the bytes hold is decoded even when the frame's lengths do not agree
// (a truncated answer, a frame merged with the next); WellFormed says
// whether they agree. Pure: no state, no failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modbus/AnswerSize.h"

enum FrameKind : uint8_t {
    fkFragment,      // fewer than 4 bytes: no room for address, function and CRC
    fkReadRequest,   // function 3, 8 bytes: first register and count
    fkReadAnswer,    // function 3, any other length: byte count and values
    fkWriteRequest,  // function 16, more than 8 bytes: first, count, byte count, values
    fkWriteAnswer,   // function 16, 8 bytes (or fewer: cut short): first register and count
    fkException,     // function code with bit 7 set: exception code
    fkOther,         // any other function (never well-formed: not decoded)
};

// Shortest frame with address, function and CRC.
inline constexpr size_t kMinFrameSize = 1 + 1 + 2;
// Function 3 request: address, function, first (2), count (2), CRC (2).
inline constexpr size_t kReadRequestSize = 1 + 1 + 2 + 2 + 2;
inline constexpr uint8_t kExceptionBit = 0x80;

struct DecodedFrame {
    FrameKind kind = fkFragment;
    uint8_t address = 0;
    uint8_t function = 0;          // as sent, exception bit included
    bool crcOk = false;            // the CRC over the whole frame checks to zero
    bool wellFormed = false;       // the lengths inside agree with the frame's own
    uint16_t first = 0;            // requests, write answers: first register
    uint16_t count = 0;            // requests, write answers: register count
    uint8_t byteCount = 0;         // read answers, write requests
    std::vector<uint16_t> values;  // the whole registers the frame holds
    uint8_t exception = 0;         // exception answers: the code (0 when cut off)
};

// Decodes `size` bytes of one frame. A fragment has only as much as its
// bytes hold (address, function); so has a frame of another function.
DecodedFrame DecodeFrame(const uint8_t* bytes, size_t size);

// Whether a frame of this kind is sent by the master (requests) or by a
// slave (answers, exceptions). fkFragment and fkOther are neither.
bool IsRequestKind(FrameKind kind);
bool IsAnswerKind(FrameKind kind);

// The length of a well-formed answer to `request` (a decoded request):
// 5 + 2 × count for a read, 8 for a write; 0 for anything else.
size_t ExpectedAnswerSize(const DecodedFrame& request);

// The size of a whole frame with a good CRC at the start of `bytes` that
// leaves bytes after it, or 0 when there is none: for a listener whose reads
// merged two frames. Only the sizes a request or an answer of the frame's
// function code can have are tried (functions 1 to 6, 15 and 16, and
// exceptions), so a chance CRC match inside a frame is rare.
size_t LeadingFrameSize(const uint8_t* bytes, size_t size);

// Whether `size` bytes are one whole frame: a good CRC and, for the
// functions LeadingFrameSize knows, a size a request or an answer of them
// can have.
bool WholeFrame(const uint8_t* bytes, size_t size);

// Whether `size` bytes are one or more whole frames with good CRCs, each of
// a size its function code allows (as LeadingFrameSize tries them): the part
// of a merged frame after a fragment.
bool WholeFrames(const uint8_t* bytes, size_t size);

// The Russian name of an exception code the Modbus standard defines: 1
// "недопустимая функция", 2 "недопустимый адрес данных", 3 "недопустимое
// значение данных", 4 "отказ устройства", 5 "подтверждение (выполняется
// долго)", 6 "устройство занято", 8 "ошибка чётности памяти", 10 "шлюз: нет пути
// к устройству", 11 "шлюз: устройство не ответило"; nullptr for every other
// code, which is shown by its number.
const char* ExceptionName(uint8_t code);

// The code's name for the engineer: ExceptionName, or "исключение N" for a
// code without one.
std::string ExceptionText(uint8_t code);
