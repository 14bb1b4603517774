// The holding-register services (MasterRegisterServices.cpp): the requests
// of functions 3 and 16, their journal, their answers checked.
#include "modbus/ModbusMaster.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "MasterFixture.h"

namespace {

TEST_F(MasterTest, WorkedExampleSendsTheFrameAndJournalsEveryStepByteForByte) {
    line.answer = ReadAnswer(1, {1});
    uint16_t value = 0;
    ASSERT_EQ(master.ReadHoldingRegisters(1, 1000, 1, &value), msOk);
    EXPECT_EQ(value, 1);

    // Register 1000 is 0x03E8 and goes out high byte first, as does the count 0x0001. The CRC
    // 0x7A04 goes the other way, low byte first: 04 7A.
    EXPECT_EQ(line.written, (Bytes{0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A}));
    EXPECT_TRUE(line.purgedBeforeWrite);
    EXPECT_EQ(line.openedPort, 3);
    // Nothing in the test or the fixture sets these four, so they are the defaults of LinkSettings
    // as they reach the port.
    EXPECT_EQ(std::tie(line.baudRate, line.byteSize, line.parity, line.stopBits),
              std::make_tuple(9600, uint8_t{8}, 0, 0));
    EXPECT_EQ(line.intervalMs, 5);
    EXPECT_FALSE(line.open);
    EXPECT_EQ(line.closes, 1);

    // The journal file's heading, then the read traced step by step.
    const std::string heading =
        "-----------------------------------------------\n"
        "--------- 2008-03-07 10:20:30 -----------------\n"
        "-----------------------------------------------\n";
    // The answer part shows the CRC as 33913, which is 0x8479; its bytes arrive low first, as 121
    // and 132.
    const std::string expected =
        heading + kReadOneAt1000Opening + kReadOneAt1000Request + kReadOneAt1000Answer;
    // The comparison is made on the file's own bytes, so heading, order, line ends and encoding
    // all count. The expected text is UTF-8 here and has to be converted first.
    const std::string raw = files.Raw();
    EXPECT_EQ(raw, Utf8ToCp1251(expected));
    // "порт открыт успешно" in Windows-1251, independent of the converter.
    EXPECT_NE(
        raw.find("\xEF\xEE\xF0\xF2\x20\xEE\xF2\xEA\xF0\xFB\xF2\x20\xF3\xF1\xEF\xE5\xF8\xED\xEE"),
        std::string::npos);
}

// The answer to function 16 repeats the start register and the count, and the master compares them
// with its request. Both echoes carry a valid CRC, so the second is refused for its register
// alone: 0x03E9 is 1001, not 1000.
TEST_F(MasterTest, WriteSendsValuesHighByteFirstAndAcceptsOnlyTheExactEcho) {
    const uint16_t values[] = {0xFFFF, 0xFFFF};
    struct Case {
        Bytes echo;
        ModbusStatus status;
    } cases[] = {
        {WithCrc({0x01, 0x10, 0x03, 0xE8, 0x00, 0x02}), msOk},
        {WithCrc({0x01, 0x10, 0x03, 0xE9, 0x00, 0x02}), msUnknownError},  // names register 1001
    };
    for (const Case& c : cases) {
        line.answer = c.echo;
        EXPECT_EQ(master.WriteHoldingRegisters(1, 1000, 2, values), c.status);
        // The request is the same in both cases: after the count 0x0002 comes the byte count 4,
        // two for each register, then the values.
        EXPECT_EQ(line.written,
                  WithCrc({0x01, 0x10, 0x03, 0xE8, 0x00, 0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFF}));
    }
    // The journal now holds both writes: its start belongs to the accepted one and its end to the
    // refused one.
    const std::string lines = files.Lines();
    EXPECT_TRUE(
        lines.starts_with("[DEBUG] ---------------------------------- \n"
                          "[DEBUG] -- === WriteHoldingRegisters === -- \n"
                          "[DEBUG] ---------------------------------- \n"
                          "[DEBUG] ModbusDataTransmitting: ---------------------------------- \n"))
        << lines;
    // A refused echo must still close the exchange's block and then the write's own, in that
    // order.
    EXPECT_TRUE(
        lines.ends_with("[DEBUG] ModbusDataTransmitting: ---------------------------------- \n"
                        "[DEBUG] ---------------------------------- \n"))
        << lines;
}

}  // namespace
