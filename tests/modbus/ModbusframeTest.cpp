/*
 * Checks the CRC-16 and the reversing copy used for Modbus frames. The CRC is held against fixed
 * answers, against a bit-by-bit calculation for single bytes, and against the rule that a frame
 * followed by its own CRC gives zero. The copy is tried with one-byte and wider units and with
 * counts of one and zero.
 */
#include "modbus/Modbusframe.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

uint16_t CrcOf(const std::vector<uint8_t>& bytes) {
    return Crc16(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Known answers: the catalogue check value of CRC-16/MODBUS and request frames
// as printed in the Modbus serial-line documents.
struct KnownCrc {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t crc;
};

class Crc16KnownAnswer : public ::testing::TestWithParam<KnownCrc> {};

TEST_P(Crc16KnownAnswer, MatchesPublishedValue) {
    EXPECT_EQ(CrcOf(GetParam().bytes), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(
    Published, Crc16KnownAnswer,
    ::testing::Values(
        KnownCrc{"Empty", {}, 0xFFFF},
        KnownCrc{"CheckString", {'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0x4B37},
        KnownCrc{"ReadTenFromSlave1", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}, 0xCDC5},
        KnownCrc{"ReadThreeFromSlave17", {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03}, 0x8776},
        KnownCrc{"ReadAddressRegisterOfSlave1", {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01}, 0x7A04},
        KnownCrc{"AnswerValueOne", {0x01, 0x03, 0x02, 0x00, 0x01}, 0x8479}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Crc16, WholeFrameWithItsCrcChecksToZero) {
    std::vector<uint8_t> frame{0x01, 0x03, 0x03, 0xE8, 0x00, 0x01};
    const uint16_t crc = CrcOf(frame);
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));  // low byte first on the wire
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    EXPECT_EQ(frame, (std::vector<uint8_t>{0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A}));
    // The low byte sent first cancels the low half of the running CRC and the high byte cancels
    // the rest, so a receiver can check a whole frame by comparing with zero.
    EXPECT_EQ(CrcOf(frame), 0);
}

TEST(Crc16, TableDrivenEqualsBitwiseForEveryByte) {
    for (int b = 0; b < 256; ++b) {
        // The start value 0xFFFF takes in the byte through its low half, so the 256 inputs give
        // 256 different low bytes. Eight shifts follow, each xoring in 0xA001 when the bit shifted
        // out is 1.
        uint16_t r = 0xFFFF ^ b;
        for (int i = 0; i < 8; ++i) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
        const uint8_t byte = static_cast<uint8_t>(b);
        ASSERT_EQ(Crc16(&byte, 1), r) << "byte " << b;
    }
}

TEST(CopyReversed, SwapsTheBytesOfA16BitValueBothWays) {
    const uint8_t host[2] = {0xE8, 0x03};  // 1000 as a little-endian host keeps it
    uint8_t wire[2] = {};
    CopyReversed(wire, host, 2, 1);
    EXPECT_EQ(wire[0], 0x03);
    EXPECT_EQ(wire[1], 0xE8);
    uint8_t back[2] = {};
    CopyReversed(back, wire, 2, 1);
    EXPECT_EQ(0, std::memcmp(back, host, 2));
}

TEST(CopyReversed, ReversesUnitsButKeepsBytesInsideEachUnit) {
    const uint8_t source[6] = {'A', 'a', 'B', 'b', 'C', 'c'};
    uint8_t destination[6] = {};
    // The count comes before the unit size: three units of two bytes.
    CopyReversed(destination, source, 3, 2);
    EXPECT_EQ(0, std::memcmp(destination, "CcBbAa", 6));
}

TEST(CopyReversed, ZeroOrOneUnitIsAPlainCopy) {
    const uint8_t source[3] = {1, 2, 3};
    uint8_t one[3] = {};
    CopyReversed(one, source, 1, 3);
    EXPECT_EQ(0, std::memcmp(one, source, 3));
    // Filled with 9 so that a write despite the zero count would show.
    uint8_t none[3] = {9, 9, 9};
    CopyReversed(none, source, 0, 3);
    EXPECT_EQ(none[0], 9);
}

}  // namespace
