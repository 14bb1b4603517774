// AnswerSize: how long a Modbus RTU answer is, in bytes on the wire (address
// and CRC included). The master's answer wait, the line monitor's decoder
// and its pairing of answers with requests all measure answers by it.
#pragma once

#include <cstddef>
#include <cstdint>

// Exception answer: address, function | 0x80, code, CRC (2).
inline constexpr size_t kExceptionAnswerSize = 1 + 1 + 1 + 2;
// Answer of a read (functions 1 to 4) or of a report of the server id (17):
// address, function, byte count, the bytes it counts, CRC (2).
inline constexpr size_t kCountedAnswerOverhead = 1 + 1 + 1 + 2;
// Answer of a write (functions 5, 6, 15 and 16): address, function, first
// register (2), value or count (2), CRC (2).
inline constexpr size_t kWriteAnswerSize = 1 + 1 + 2 + 2 + 2;

// The answer to a read of `registers` registers (functions 3 and 4).
constexpr size_t RegisterReadAnswerSize(size_t registers) {
    return kCountedAnswerOverhead + 2 * registers;
}

// The length a whole answer has once its first `count` bytes are in `frame`
// (address first), by the function code at frame[1]: an exception answer
// (bit 7 set) kExceptionAnswerSize; a read (1 to 4) or a report of the
// server id (17) kCountedAnswerOverhead plus its byte count; a write (5, 6,
// 15, 16) kWriteAnswerSize; a device identification (43 / MEI type 14) its
// fixed part, each object's id, length and bytes as far as they have come,
// and the CRC. 0 while it cannot be told yet (the byte count or an object's
// length not in), for another MEI type and for any other function.
size_t WholeAnswerSize(const uint8_t* frame, size_t count);
