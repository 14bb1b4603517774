// Frames decoded from their bytes alone: one good frame of every kind the
// program speaks, then the same frames damaged (a flipped CRC, cut short,
// a byte count that lies), exceptions with and without a name, fragments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Frames.h"
#include "modbus/FrameDecoder.h"

namespace {

struct DecodeCase {
    const char* name;
    Bytes bytes;
    FrameKind kind;
    bool crcOk;
    bool wellFormed;
    uint8_t address;
    uint8_t function;
    uint16_t first;
    uint16_t count;
    uint8_t byteCount;
    std::vector<uint16_t> values;
    uint8_t exception;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

Bytes FlippedCrc(Bytes frame) {
    frame.back() ^= 0xFF;
    return frame;
}

Bytes Cut(Bytes frame, size_t size) {
    frame.resize(size);
    return frame;
}

class Decoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decoding, ReadsEveryField) {
    const DecodeCase& c = GetParam();
    const DecodedFrame d = DecodeFrame(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(d.kind, c.kind);
    EXPECT_EQ(d.crcOk, c.crcOk);
    EXPECT_EQ(d.wellFormed, c.wellFormed);
    EXPECT_EQ(d.address, c.address);
    EXPECT_EQ(d.function, c.function);
    EXPECT_EQ(d.first, c.first);
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.byteCount, c.byteCount);
    EXPECT_EQ(d.values, c.values);
    EXPECT_EQ(d.exception, c.exception);
}

const Bytes kWriteRequest =
    WithCrc({0x01, 0x10, 0x04, 0x7E, 0x00, 0x02, 0x04, 0x00, 0x01, 0xFF, 0xFF});
const Bytes kReadAnswer = WithCrc({0x07, 0x03, 0x04, 0x12, 0x34, 0x00, 0x2A});

INSTANTIATE_TEST_SUITE_P(
    Frames, Decoding,
    testing::Values(
        // The Modbus documents' own request: read 3 registers from 107 of slave 17.
        DecodeCase{"ReadRequest",
                   {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87},
                   fkReadRequest,
                   true,
                   true,
                   17,
                   3,
                   107,
                   3,
                   0,
                   {},
                   0},
        DecodeCase{
            "ReadAnswer", kReadAnswer, fkReadAnswer, true, true, 7, 3, 0, 0, 4, {0x1234, 42}, 0},
        DecodeCase{"WriteRequest",
                   kWriteRequest,
                   fkWriteRequest,
                   true,
                   true,
                   1,
                   16,
                   1150,
                   2,
                   4,
                   {1, 0xFFFF},
                   0},
        DecodeCase{"WriteAnswer",
                   WithCrc({0x01, 0x10, 0x04, 0x7E, 0x00, 0x02}),
                   fkWriteAnswer,
                   true,
                   true,
                   1,
                   16,
                   1150,
                   2,
                   0,
                   {},
                   0},
        DecodeCase{"NamedException",
                   WithCrc({0x04, 0x83, 0x02}),
                   fkException,
                   true,
                   true,
                   4,
                   0x83,
                   0,
                   0,
                   0,
                   {},
                   2},
        DecodeCase{"ExceptionWithoutAName",
                   WithCrc({0x04, 0x90, 0x0B}),
                   fkException,
                   true,
                   true,
                   4,
                   0x90,
                   0,
                   0,
                   0,
                   {},
                   11},
        DecodeCase{"CrcMismatch",
                   FlippedCrc(kReadAnswer),
                   fkReadAnswer,
                   false,
                   true,
                   7,
                   3,
                   0,
                   0,
                   4,
                   {0x1234, 42},
                   0},
        // Cut after the first value: only the whole registers before the
        // last two bytes (taken for the CRC) count.
        DecodeCase{"ReadAnswerCutShort",
                   Cut(kReadAnswer, 7),
                   fkReadAnswer,
                   false,
                   false,
                   7,
                   3,
                   0,
                   0,
                   4,
                   {0x1234},
                   0},
        // Registers are two bytes: an odd byte count holds no whole one.
        DecodeCase{"ByteCountOdd",
                   WithCrc({0x07, 0x03, 0x01, 0x05}),
                   fkReadAnswer,
                   true,
                   false,
                   7,
                   3,
                   0,
                   0,
                   1,
                   {},
                   0},
        DecodeCase{"WriteRequestCountDisagrees",
                   WithCrc({0x01, 0x10, 0x04, 0x7E, 0x00, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}),
                   fkWriteRequest,
                   true,
                   false,
                   1,
                   16,
                   1150,
                   3,
                   4,
                   {1, 2},
                   0},
        DecodeCase{"WriteAnswerCutShort",
                   Cut(WithCrc({0x01, 0x10, 0x04, 0x7E, 0x00, 0x02}), 6),
                   fkWriteAnswer,
                   false,
                   false,
                   1,
                   16,
                   0,
                   0,
                   0,
                   {},
                   0},
        DecodeCase{"ExceptionCutShort",
                   WithCrc({0x04, 0x83}),
                   fkException,
                   true,
                   false,
                   4,
                   0x83,
                   0,
                   0,
                   0,
                   {},
                   0},
        DecodeCase{"OtherFunction",
                   WithCrc({0x05, 0x06, 0x00, 0x0A, 0x00, 0x01}),
                   fkOther,
                   true,
                   false,
                   5,
                   6,
                   0,
                   0,
                   0,
                   {},
                   0},
        DecodeCase{"Fragment", {0x01, 0x03, 0x00}, fkFragment, false, false, 1, 3, 0, 0, 0, {}, 0},
        DecodeCase{"Nothing", {}, fkFragment, false, false, 0, 0, 0, 0, 0, {}, 0}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(FrameDecoder, AnswerSizeFollowsTheRequest) {
    const Bytes read = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87};
    EXPECT_EQ(ExpectedAnswerSize(DecodeFrame(read.data(), read.size())), 5u + 2 * 3);
    EXPECT_EQ(ExpectedAnswerSize(DecodeFrame(kWriteRequest.data(), kWriteRequest.size())), 8u);
    EXPECT_EQ(ExpectedAnswerSize(DecodeFrame(kReadAnswer.data(), kReadAnswer.size())), 0u);
}

TEST(FrameDecoder, ExceptionNamesForCodesOneToFour) {
    EXPECT_STREQ(ExceptionName(1), "недопустимая функция");
    EXPECT_STREQ(ExceptionName(2), "недопустимый адрес данных");
    EXPECT_STREQ(ExceptionName(3), "недопустимое значение данных");
    EXPECT_STREQ(ExceptionName(4), "отказ устройства");
    EXPECT_EQ(ExceptionName(0), nullptr);
    EXPECT_EQ(ExceptionName(5), nullptr);
}

}  // namespace
