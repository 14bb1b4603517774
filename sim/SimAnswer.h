// SimAnswer: turning an answer PDU into what a device puts on the line.
//
// MakeFrame wraps a PDU as an RTU frame (address, PDU, CRC-16 low byte
// first). ShapeAnswer then applies a device's answer faults, in this order:
// wrong address byte (CRC made valid again, so the master sees another slave
// rather than a damaged frame), inverted CRC, truncation, noise in front,
// split with a silence in the middle, silence before everything. The result
// is a list of pieces, each a silence followed by bytes sent back to back;
// the transports (PtyBus, SimPort) play them out.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/SimConfig.h"

struct AnswerPiece {
    uint32_t delayMs = 0;  // silence before the bytes
    std::vector<uint8_t> bytes;
    bool operator==(const AnswerPiece&) const = default;
};

// Address + PDU + CRC-16/MODBUS, low byte first.
std::vector<uint8_t> MakeFrame(uint8_t address, const std::vector<uint8_t>& pdu);

// True when `size` >= 4 and the last two bytes are the CRC of the others.
bool FrameCrcOk(const uint8_t* frame, size_t size);

// The pieces a device with `faults` sends for the good answer `frame`.
// Without faults: one piece, no delay, the frame itself.
std::vector<AnswerPiece> ShapeAnswer(std::vector<uint8_t> frame, const DeviceFaults& faults);

// Sum of the silences of the pieces: the delay the faults put into an answer.
uint32_t TotalDelayMs(const std::vector<AnswerPiece>& pieces);
