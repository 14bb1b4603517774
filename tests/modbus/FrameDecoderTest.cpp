// Frames decoded from their bytes alone: one good frame of every kind the
// program speaks, then the same frames damaged (a flipped CRC, cut short,
// a byte count that lies), exceptions with and without a name, fragments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Frames.h"
#include "modbus/FrameDecoder.h"

namespace {

// One frame and every field its decoding must give. The cases fill it by position, and several
// neighbours are plain numbers, so a swapped pair would still compile. Fields that a kind of frame
// does not carry are expected to be 0 or empty: a read answer has a byte count but no first
// register and no count.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    FrameKind kind;
    // The two flags are independent: CrcMismatch is well formed with a wrong CRC, ByteCountOdd has
    // a good CRC around a malformed body.
    bool crcOk;
    bool wellFormed;
    uint8_t address;
    // Kept as it came on the line, so an exception shows 0x83 and not 3.
    uint8_t function;
    uint16_t first;
    uint16_t count;
    uint8_t byteCount;
    std::vector<uint16_t> values;
    uint8_t exception;
};

// Without it gtest would describe a failing case by its contents and not by its name.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// Takes a copy, so the shared constants stay intact. Inverting the last byte, which belongs to the
// CRC, breaks the check and leaves all fields readable. The frame must not be empty.
Bytes FlippedCrc(Bytes frame) {
    frame.back() ^= 0xFF;
    return frame;
}

// The size must not exceed the frame's: resize would then append zeros instead of cutting.
Bytes Cut(Bytes frame, size_t size) {
    frame.resize(size);
    return frame;
}

class Decoding : public testing::TestWithParam<DecodeCase> {};

// EXPECT and not ASSERT throughout, so one wrong field does not hide the state of the others.
TEST_P(Decoding, ReadsEveryField) {
    const DecodeCase& c = GetParam();
    // For the empty case the data pointer may be null; the size 0 has to be enough for the decoder
    // not to read through it.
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

// Two registers from 0x047E, which is 1150, in four data bytes: the values 1 and 0xFFFF.
const Bytes kWriteRequest =
    WithCrc({0x01, 0x10, 0x04, 0x7E, 0x00, 0x02, 0x04, 0x00, 0x01, 0xFF, 0xFF});
// Four data bytes hold the registers 0x1234 and 0x002A, which is 42; with the CRC the frame is
// nine bytes long.
const Bytes kReadAnswer = WithCrc({0x07, 0x03, 0x04, 0x12, 0x34, 0x00, 0x2A});

// A malformed frame still yields what can be read from it. In WriteRequestCountDisagrees three
// registers would need six bytes, but the byte count says 4, so the values 1 and 2 are delivered
// with wellFormed false. WriteAnswerCutShort keeps six bytes; with the last two taken for the CRC,
// too few remain for the register fields, and these stay 0. ExceptionCutShort has a good CRC but
// no code, hence exception 0. Even a fragment of three bytes gives its address and function.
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
                   WithCrc({0x04, 0x90, 0x0C}),
                   fkException,
                   true,
                   true,
                   4,
                   0x90,
                   0,
                   0,
                   0,
                   {},
                   12},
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

// A read answer has five bytes around its data (address, function, byte count and CRC) and two for
// each register, so 3 registers make 11. A write answer repeats the first register and the count:
// 8 bytes, however many were written. A frame that is not a request has no expected answer and
// gives 0.
TEST(FrameDecoder, AnswerSizeFollowsTheRequest) {
    const Bytes read = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87};
    EXPECT_EQ(ExpectedAnswerSize(DecodeFrame(read.data(), read.size())), 5u + 2 * 3);
    EXPECT_EQ(ExpectedAnswerSize(DecodeFrame(kWriteRequest.data(), kWriteRequest.size())), 8u);
    EXPECT_EQ(ExpectedAnswerSize(DecodeFrame(kReadAnswer.data(), kReadAnswer.size())), 0u);
}

// Two frames a listener read as one: the first is found by the sizes its
// function code allows and a good CRC; nothing is found in a single frame,
// a damaged one or one of a function without known sizes.
TEST(FrameDecoder, LeadingFrameOfMergedFrames) {
    // Function 3 has two shapes: the request is always 8 bytes, the answer 5 plus its byte count,
    // here 7. Both orders are joined below, so the decoder has to tell them apart by the CRC that
    // fits.
    const Bytes read = WithCrc({1, 0x03, 0x03, 0xE8, 0x00, 0x01});
    const Bytes answer = WithCrc({1, 0x03, 0x02, 0x00, 0x01});
    const Bytes write = WithCrc({1, 0x10, 0x04, 0x7E, 0x00, 0x01, 0x02, 0x00, 0x00});
    const Bytes writeAnswer = WithCrc({1, 0x10, 0x04, 0x7E, 0x00, 0x01});
    // The answer to function 6 echoes its request, so this frame joined to itself stands for the
    // pair.
    const Bytes single = WithCrc({2, 0x06, 0x00, 0x10, 0x00, 0x07});
    const Bytes exception = WithCrc({4, 0x83, 0x02});
    // Its CRC is good, but function 0x41 has no known size, so its end cannot be found.
    const Bytes other = WithCrc({1, 0x41, 0x00});
    Bytes damaged = read;
    // Changes the register count after the CRC was computed, so the frame keeps its length but no
    // longer passes the check.
    damaged[4] ^= 0x01;
    // The first frame is taken by value and extended, so the originals stay usable and calls can
    // be nested.
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        // Size 0 stands for nothing found. A lone good frame also gives 0, since no second one
        // follows it.
        Bytes bytes;
        size_t size;
    } cases[] = {
        {join(read, answer), read.size()},
        {join(answer, read), answer.size()},
        {join(write, writeAnswer), write.size()},
        {join(writeAnswer, read), writeAnswer.size()},
        {join(single, single), single.size()},
        {join(exception, read), exception.size()},
        {read, 0},
        {join(damaged, answer), 0},
        {join(other, read), 0},
        {{0x01, 0x03, 0x02}, 0},
    };
    for (const auto& c : cases) {
        // These cases have no names, so a failure is identified by its bytes.
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(LeadingFrameSize(c.bytes.data(), c.bytes.size()), c.size);
    }
    // Whole frames from end to end, and nothing else.
    const struct {
        Bytes bytes;
        bool whole;
    } runs[] = {
        {read, true},
        {join(join(read, answer), exception), true},
        {join(answer, {0x01}), false},
        {join({0x03}, read), false},
        {join(damaged, answer), false},
        {other, false},
        {{}, false},
    };
    // Unlike the search above, a single whole frame counts here. The run has to divide into frames
    // with no remainder: one byte after a good answer makes it false, and so does a stray byte in
    // front, which is not skipped to find the frame behind it. An empty run is false too.
    for (const auto& c : runs) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(WholeFrames(c.bytes.data(), c.bytes.size()), c.whole);
    }
}

// Every code the standard names, and the codes around and between them
// that have no name (shown by number).
TEST(FrameDecoder, ExceptionNamesAndTexts) {
    const struct {
        uint8_t code;
        const char* name;  // nullptr: none
        const char* text;
    } cases[] = {
        {0, nullptr, "исключение 0"},
        {1, "недопустимая функция", "недопустимая функция"},
        {2, "недопустимый адрес данных", "недопустимый адрес данных"},
        {3, "недопустимое значение данных", "недопустимое значение данных"},
        {4, "отказ устройства", "отказ устройства"},
        {5, "подтверждение (выполняется долго)", "подтверждение (выполняется долго)"},
        {6, "устройство занято", "устройство занято"},
        {7, nullptr, "исключение 7"},
        {8, "ошибка чётности памяти", "ошибка чётности памяти"},
        {9, nullptr, "исключение 9"},
        {10, "шлюз: нет пути к устройству", "шлюз: нет пути к устройству"},
        {11, "шлюз: устройство не ответило", "шлюз: устройство не ответило"},
        {12, nullptr, "исключение 12"},
        {255, nullptr, "исключение 255"},
    };
    for (const auto& c : cases) {
        // Cast because a uint8_t would be printed as a character, unreadable for codes such as 1
        // or 7.
        SCOPED_TRACE(static_cast<int>(c.code));
        if (c.name) {
            // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
            EXPECT_STREQ(ExceptionName(c.code), c.name);
        } else {
            EXPECT_EQ(ExceptionName(c.code), nullptr);
        }
        // The text exists for every code: the name where there is one, otherwise the number, so
        // code 7 gives "исключение 7" where ExceptionName gives nullptr.
        EXPECT_EQ(ExceptionText(c.code), c.text);
    }
}

}  // namespace
