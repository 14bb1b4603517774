/*
 * Computes the frame checksum from two 256-byte tables and reverses the order of units in a
 * buffer. The tables are filled at compile time from the bitwise remainder of each index, so Crc16
 * only looks values up. CopyReversed copies first and then swaps whole units in place through
 * SwapBlocks.
 */
#include "modbus/Modbusframe.h"

#include <array>
#include <cstring>

namespace {

// R(i): eight steps of the reflected CRC-16 over byte i.
constexpr uint16_t Remainder(uint8_t i) {
    uint16_t r = i;
    for (int bit = 0; bit < 8; ++bit)
        r = (r & 1u) ? static_cast<uint16_t>((r >> 1) ^ 0xA001u) : static_cast<uint16_t>(r >> 1);
    return r;
}

constexpr std::array<uint8_t, 256> MakeTable(bool high) {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const uint16_t r = Remainder(static_cast<uint8_t>(i));
        table[i] = static_cast<uint8_t>(high ? r >> 8 : r & 0xFFu);
    }
    return table;
}

// Built at compile time: constant data, one pair of lookups per byte.
constexpr std::array<uint8_t, 256> TableLo = MakeTable(false);
constexpr std::array<uint8_t, 256> TableHi = MakeTable(true);

static_assert(TableLo[1] == 0xC1 && TableLo[2] == 0x81 && TableLo[3] == 0x40);
static_assert(TableHi[1] == 0xC0 && TableHi[2] == 0xC1 && TableHi[3] == 0x01);

}  // namespace

uint16_t Crc16(const uint8_t* data, uint32_t length) {
    uint8_t lo = 0xFF;
    uint8_t hi = 0xFF;
    for (uint32_t k = 0; k < length; ++k) {
        // The low half meets the data byte, and the high half moves down into its place. For index
        // 1 the remainder is 0xC0C1, so 0xC1 is folded into lo and 0xC0 becomes hi.
        const uint8_t i = data[k] ^ lo;
        lo = hi ^ TableLo[i];
        hi = TableHi[i];
    }
    return static_cast<uint16_t>(hi << 8 | lo);
}

void SwapByte(uint8_t* a, uint8_t* b) {
    const uint8_t t = *a;
    *a = *b;
    *b = t;
}

void SwapBlocks(uint8_t* a, uint8_t* b, unsigned size) {
    for (unsigned i = 0; i < size; ++i) SwapByte(a + i, b + i);
}

void CopyReversed(void* destination, const void* source, unsigned unitCount, unsigned unitSize) {
    // With a count of 0, `unitCount - 1` below would wrap around.
    if (unitCount == 0 || unitSize == 0) return;
    std::memcpy(destination, source, static_cast<size_t>(unitCount) * unitSize);
    auto* front = static_cast<uint8_t*>(destination);
    auto* back = front + static_cast<size_t>(unitCount - 1) * unitSize;
    while (back > front) {
        SwapBlocks(front, back, unitSize);
        front += unitSize;
        back -= unitSize;
    }
}
