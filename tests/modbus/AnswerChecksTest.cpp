// The answer checks on their own: fed bytes directly, no port.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Frames.h"
#include "TempJournal.h"
#include "modbus/ByteDump.h"
#include "modbus/ModbusMaster.h"
#include "modbus/Modbusframe.h"

namespace {

// A read answer PDU of `count` registers i + 1 with byte count `byteCount`.
Bytes ReadPdu(int count, int byteCount) {
    // The byte count is taken as given, not derived from the registers, so a test can build an
    // answer that contradicts itself: ReadPdu(11, 21) carries 22 data bytes but claims 21.
    Bytes pdu{0x03, static_cast<uint8_t>(byteCount)};
    for (int i = 0; i < count; ++i) {
        // Registers go high byte first; i + 1 fits the low byte for the counts used here, at most
        // 200.
        pdu.push_back(0);
        pdu.push_back(static_cast<uint8_t>(i + 1));
    }
    return pdu;
}

TEST(CheckAnswerFrame, LengthCrcSlaveAndCapacityInThatOrder) {
    Bytes big(1024, 0x00);
    big[0] = 0x01;
    big[1] = 0x03;
    // The 1024 bytes are one address byte, a PDU of 1021 and two CRC bytes. The CRC covers the
    // first 1022 and is appended low byte first.
    const uint16_t crc = Crc16(big.data(), 1022);
    big[1022] = static_cast<uint8_t>(crc & 0xFF);
    big[1023] = static_cast<uint8_t>(crc >> 8);
    // The shortest accepted frame has five bytes: address, two PDU bytes and CRC, giving length 2.
    // Four bytes are too short even with a correct CRC. When the PDU exceeds the capacity, its
    // length is still reported, 1021 against 1020, while the other failures leave the length as it
    // was.
    struct Case {
        const char* name;
        Bytes frame;
        uint32_t capacity;
        TransmitResult result;
        uint32_t length;  // expected answer length, 99 = untouched
    } cases[] = {
        {"Empty", {}, 1024, trTooShort, 99},
        {"FourBytesWithGoodCrc", WithCrc({0x01, 0x83}), 1024, trTooShort, 99},
        {"ShortestGood", WithCrc({0x01, 0x83, 0x02}), 1024, trOk, 2},
        // A bad CRC is reported before a foreign address.
        {"CrcBeforeSlave", {0x02, 0x83, 0x02, 0x00, 0x00}, 1024, trCrcMismatch, 99},
        {"OtherSlave", WithCrc({0x02, 0x83, 0x02}), 1024, trSlaveMismatch, 99},
        {"FullReadFits", big, 1021, trOk, 1021},
        {"OneTooMany", big, 1020, trDataTooLong, 1021},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes answer(1024, 0xAA);
        uint32_t length = 99;
        EXPECT_EQ(CheckAnswerFrame(1, c.frame.data(), static_cast<uint32_t>(c.frame.size()),
                                   answer.data(), c.capacity, &length, nullptr),
                  c.result);
        EXPECT_EQ(length, c.length);
        if (c.result == trOk) {
            // A good answer is copied without the leading address and the two trailing CRC bytes.
            EXPECT_TRUE(std::equal(c.frame.begin() + 1, c.frame.end() - 2, answer.begin()));
        } else {
            // Any refusal, trDataTooLong included, must leave the whole buffer at its fill value,
            // so no partial copy reaches the caller.
            EXPECT_EQ(std::count(answer.begin(), answer.end(), 0xAA), 1024);
        }
    }
}

TEST(CheckReadAnswer, ChecksFunctionThenLengthThenByteCount) {
    // A good answer to a read of n registers has 2 + 2n bytes, so 11 registers need 24 and
    // ReadPdu(10, ...) with 22 fails on length. For 200 registers the data takes 400 bytes, which
    // one byte cannot hold: 400 - 256 = 144. That answer must be refused, so the comparison has to
    // use the full 400, not its low byte.
    struct Case {
        const char* name;
        Bytes pdu;
        uint16_t count;
        ModbusStatus status;
        const char* line;  // journal line it must write, or nullptr for none
    } cases[] = {
        {"Good",
         {0x03, 0x04, 0x12, 0x34, 0xFF, 0xFE},
         2,
         msOk,
         "[DEBUG] ReadHoldingRegisters: значения регистров : [4660][65534]\n"},
        {"ExceptionAnswer", {0x83, 0x02}, 1, msLogicalError, nullptr},
        {"OtherFunctionBeforeWrongLength", {0x04, 0x02}, 11, msLogicalError, nullptr},
        {"WrongLength", ReadPdu(10, 20), 11, msUnknownError, nullptr},
        {"WrongLengthBeforeByteCount", ReadPdu(10, 21), 11, msUnknownError, nullptr},
        {"WrongByteCount", ReadPdu(11, 21), 11, msBadAnswer,
         "[DEBUG] ReadHoldingRegisters: поле bytes_count равно 21, но реально запрашивалось "
         "22\n "},
        {"ByteCountCannotHoldSoManyRegisters", ReadPdu(200, 144), 200, msBadAnswer,
         "[DEBUG] ReadHoldingRegisters: поле bytes_count равно 144, но реально запрашивалось "
         "400\n "},
        {"Empty", {}, 1, msUnknownError, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal is made anew for each case, so a line written by one case cannot satisfy or
        // spoil the next.
        TempJournal files;
        std::vector<uint16_t> values(c.count, 0xBEEF);
        EXPECT_EQ(CheckReadAnswer(c.pdu.data(), static_cast<uint32_t>(c.pdu.size()), c.count,
                                  values.data(), &files.journal()),
                  c.status);
        // Registers are stored only after the checks have passed; on any other status the caller's
        // values stay as they were.
        if (c.status != msOk) {
            EXPECT_EQ(std::count(values.begin(), values.end(), 0xBEEF), c.count);
        } else {
            EXPECT_EQ(values, (std::vector<uint16_t>{0x1234, 0xFFFE}));
        }
        EXPECT_EQ(files.Lines(), c.line ? c.line : "");
    }
}

TEST(CheckWriteAnswer, AcceptsOnlyTheEchoOfFirstRegisterAndCount) {
    // The request being answered starts at register 1000, which is 0x03E8, and covers 2 registers.
    // The echo is five bytes with both numbers high byte first, so the swapped form is refused.
    struct Case {
        const char* name;
        Bytes pdu;
        ModbusStatus status;
    } cases[] = {
        {"Echo", {0x10, 0x03, 0xE8, 0x00, 0x02}, msOk},
        {"ExceptionAnswer", {0x90, 0x02}, msLogicalError},
        {"OtherFunctionBeforeWrongLength", {0x03, 0x02, 0x00, 0x01}, msLogicalError},
        {"Short", {0x10, 0x03, 0xE8, 0x00}, msUnknownError},
        {"Long", {0x10, 0x03, 0xE8, 0x00, 0x02, 0x00}, msUnknownError},
        {"OtherRegister", {0x10, 0x03, 0xE9, 0x00, 0x02}, msUnknownError},
        {"OtherCount", {0x10, 0x03, 0xE8, 0x00, 0x01}, msUnknownError},
        {"BytesSwapped", {0x10, 0xE8, 0x03, 0x02, 0x00}, msUnknownError},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckWriteAnswer(c.pdu.data(), static_cast<uint32_t>(c.pdu.size()), 1000, 2),
                  c.status)
            << c.name;
    }
}

TEST(ModbusStatusText, OneTextPerStatusAndUnknownAboveAborted) {
    const char* expected[] = {"",
                              "ошибка ввода-вывода",
                              "логическая ошибка",
                              "нет ответа",
                              "некорректный ответ",
                              "операция прервана",
                              "неизвестная ошибка"};
    for (int s = 0; s < 7; ++s) {
        EXPECT_STREQ(ModbusStatusText(static_cast<ModbusStatus>(s)), expected[s]) << s;
    }
    // Values past the last named status must get a text too, the same one as status 6, rather than
    // index beyond a table.
    for (int s = 7; s < 256; ++s) {
        EXPECT_STREQ(ModbusStatusText(static_cast<ModbusStatus>(s)), "неизвестная ошибка") << s;
    }
}

TEST(StatusOfTransmitResult, MapsEveryFailedExchange) {
    // The index is the numeric value of the TransmitResult, so the order here must follow that
    // enum. Entry 0 is a placeholder that keeps the others aligned; the loop starts at 1.
    const ModbusStatus expected[] = {
        msUnknownError,                                         // trOk: not decided here
        msIoError,      msIoError,   msIoError,   msIoError,    // open, config, timeouts, write
        msAborted,      msIoError,                              // aborted, read failed
        msNoAnswer,                                             // no answer
        msBadAnswer,    msBadAnswer, msBadAnswer, msBadAnswer,  // short, CRC, slave, too long
        msBadAnswer,                                            // the adapter's echo
    };
    for (int r = 1; r <= 12; ++r) {
        EXPECT_EQ(StatusOfTransmitResult(static_cast<TransmitResult>(r)), expected[r]) << r;
    }
    // Values just outside the range, on both sides, fall back to the unknown error.
    EXPECT_EQ(StatusOfTransmitResult(static_cast<TransmitResult>(13)), msUnknownError);
    EXPECT_EQ(StatusOfTransmitResult(static_cast<TransmitResult>(-1)), msUnknownError);
}

TEST(ReadInterval, T35WinsElseFixedOnFastLinesElseBelowThreeAndAHalfCharacters) {
    // A positive t35 is returned unchanged. Otherwise the interval is 3 from 9600 baud up, and
    // also for a zero or negative rate, which must not be divided by. Below 9600 the results equal
    // 34999 / baud in whole numbers: 3.5 characters of 10 bits take 35000 / baud milliseconds, and
    // the interval stays under that even when it divides evenly. At 1000 baud that time is 35, so
    // 34 is expected; at 1200 it is 29.17, giving 29.
    struct Case {
        int32_t t35, baud, interval;
    } cases[] = {
        {500, 1200, 500}, {1, 9600, 1},  {0, 9600, 3},  {0, 115200, 3}, {-5, 19200, 3},
        {-5, 4800, 7},    {0, 2400, 14}, {0, 1200, 29}, {0, 7200, 4},   {0, 1000, 34},
        {0, 3500, 9},     {0, 9599, 3},  {0, 1, 34999}, {0, 0, 3},      {0, -9600, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModbusMaster::ReadInterval(c.t35, c.baud), c.interval)
            << "t35 " << c.t35 << " baud " << c.baud;
    }
}

// Only the gateway's two codes, in an exception answer to the request's own
// function, speak for a device that did not answer.
TEST(GatewayExceptionOf, OnlyCodes10And11OfTheRequestsFunction) {
    // An exception answer is exactly two bytes, the request's function with its high bit set and
    // then the code, so 0x03 is answered by 0x83. A third byte, a missing code, a plain 0x03 or
    // the 0x90 of another function yields 0, which stands for no gateway exception.
    const struct {
        std::vector<uint8_t> pdu;
        uint8_t code;
    } cases[] = {
        {{0x83, 0x0B}, 0x0B}, {{0x83, 0x0A}, 0x0A},    {{0x83, 0x02}, 0}, {{0x83, 0x0C}, 0},
        {{0x90, 0x0B}, 0},    {{0x83, 0x0B, 0x00}, 0}, {{0x03, 0x0B}, 0}, {{0x83}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GatewayExceptionOf(0x03, c.pdu.data(), static_cast<uint32_t>(c.pdu.size())),
                  c.code)
            << ByteDump(c.pdu.data(), c.pdu.size());
    }
}

}  // namespace
