// The simulated line as a Modbus slave: one request frame in, the answer out.
#include "sim/DeviceBus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "SimFrames.h"

namespace {

// Device 1 has registers 0..199 besides the fixed ones, device 255 only the
// fixed ones and only functions 3 and 16, device 3 a status block that needs
// a correction.
BusConfig TestLine() {
    BusConfig config;
    DeviceConfig one;
    one.name = "1";
    one.address = one.factoryAddress = 1;
    one.registers = {{0, 199}};
    // Initial values by register number; the rest of 0..199 read as 0, which the exchange cases
    // rely on: 198 and 199 give 0 and 0xABCD.
    one.values = {{0, 0x1234}, {199, 0xABCD}};
    config.devices.push_back(one);

    DeviceConfig last;
    last.name = "255";
    last.address = last.factoryAddress = 255;
    last.functions = FunctionBit(sfReadHoldingRegisters) | FunctionBit(sfWriteMultipleRegisters);
    config.devices.push_back(last);

    DeviceConfig three;
    three.name = "3";
    // Current and factory address differ so that a factory reset shows as a move from 9 to 3. The
    // tests therefore reach this device at 9, though its name is 3.
    three.address = 9;
    three.factoryAddress = 3;
    // Eleven status words, served as registers 1150 to 1160: 7 lands in 1151 and 5 in 1160.
    three.status = {0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 5};
    config.devices.push_back(three);
    return config;
}

std::vector<uint8_t> Flatten(const BusReply& reply) {
    std::vector<uint8_t> bytes;
    for (const AnswerPiece& piece : reply.pieces) bytes = Concat(bytes, piece.bytes);
    return bytes;
}

// GoogleTest builds a new fixture object for each test, so the bus starts from TestLine each time
// and a moved address or a written register does not leak into the next case.
class DeviceBusTest : public ::testing::Test {
protected:
    BusReply Send(uint8_t address, const std::vector<uint8_t>& pdu) {
        const std::vector<uint8_t> frame = MakeFrame(address, pdu);
        return bus.Handle(frame.data(), frame.size());
    }
    // The answer frame, or nullopt when the line stays silent.
    std::optional<std::vector<uint8_t>> Ask(uint8_t address, const std::vector<uint8_t>& pdu) {
        const BusReply reply = Send(address, pdu);
        if (reply.pieces.empty()) return std::nullopt;
        return Flatten(reply);
    }
    std::optional<std::vector<uint8_t>> Answer(uint8_t address, const std::vector<uint8_t>& pdu) {
        return MakeFrame(address, pdu);
    }

    DeviceBus bus{TestLine()};
};

// The request and answer of the master's documentation, byte for byte.
TEST_F(DeviceBusTest, AnswersTheDocumentedNumberRequest) {
    // Read one holding register at 0x03E8, which is 1000; the last two bytes are the CRC, low byte
    // first. The answer carries two data bytes, 0x0001, the address of device 1.
    const std::vector<uint8_t> request{0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};
    const BusReply reply = bus.Handle(request.data(), request.size());
    EXPECT_EQ(reply.fate, RequestFate::rfAnswered);
    EXPECT_EQ(Flatten(reply), (std::vector<uint8_t>{0x01, 0x03, 0x02, 0x00, 0x01, 0x79, 0x84}));
}

// One request and its expected outcome. Both PDUs leave out address and CRC, which MakeFrame puts
// round them; the answer is expected from the address that was asked.
struct ExchangeCase {
    const char* name;
    uint8_t address;
    std::vector<uint8_t> pdu;
    std::optional<std::vector<uint8_t>> answerPdu;  // nullopt: no answer
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

std::vector<uint16_t> Zeros(size_t n) { return std::vector<uint16_t>(n, 0); }

class DeviceBusExchange : public DeviceBusTest,
                          public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(DeviceBusExchange, AnswersAsAModbusSlave) {
    const ExchangeCase& c = GetParam();
    const auto answer = Ask(c.address, c.pdu);
    if (!c.answerPdu) {
        EXPECT_FALSE(answer.has_value());
    } else {
        EXPECT_EQ(answer, Answer(c.address, *c.answerPdu));
    }
}

std::vector<uint16_t> StatusOfThree() { return {0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 5}; }

// An answer of two bytes is a Modbus exception: the function code with 0x80 added, so 0x83 for 3
// and 0x90 for 16, then 1 for an unknown function, 2 for a bad register range, 3 for a bad
// quantity or value. ReadQuantity126 covers registers 1 to 126, all in the map, so the refusal
// comes from the limit of 125 alone. ReadRunsOffTheMap asks for 150 to 209 where the map ends at
// 199. The gap case reads 1001 and 1002, the first served and the second not.
INSTANTIATE_TEST_SUITE_P(
    Requests, DeviceBusExchange,
    ::testing::Values(
        ExchangeCase{"ReadsOwnAddress", 1, ReadPdu(1000, 1), ReadAnswer({1})},
        ExchangeCase{"ReadsStatusBlock", 9, ReadPdu(1150, 11), ReadAnswer(StatusOfThree())},
        ExchangeCase{"ReadsAddressAndResetRegister", 255, ReadPdu(1000, 2), ReadAnswer({255, 0})},
        ExchangeCase{"ReadsExtraRegisters", 1, ReadPdu(198, 2), ReadAnswer({0, 0xABCD})},
        ExchangeCase{"WritesExtraRegisters", 1, WritePdu(10, {1, 2, 3}), WriteEcho(10, 3)},
        ExchangeCase{"ReadQuantity0", 1, ReadPdu(0, 0), std::vector<uint8_t>{0x83, 3}},
        ExchangeCase{"ReadQuantity1", 1, ReadPdu(0, 1), ReadAnswer({0x1234})},
        ExchangeCase{"ReadQuantity125", 1, ReadPdu(1, 125), ReadAnswer(Zeros(125))},
        ExchangeCase{"ReadQuantity126", 1, ReadPdu(1, 126), std::vector<uint8_t>{0x83, 3}},
        ExchangeCase{"WriteQuantity0", 1, WritePdu(0, {}), std::vector<uint8_t>{0x90, 3}},
        ExchangeCase{"WriteQuantity1", 1, WritePdu(0, {7}), WriteEcho(0, 1)},
        ExchangeCase{"WriteQuantity123", 1, WritePdu(0, Zeros(123)), WriteEcho(0, 123)},
        ExchangeCase{"WriteQuantity124", 1, WritePdu(0, Zeros(124)), std::vector<uint8_t>{0x90, 3}},
        ExchangeCase{"ByteCountNotTwiceQuantity", 1, WritePdu(0, {1, 2}, 3),
                     std::vector<uint8_t>{0x90, 3}},
        ExchangeCase{"FewerDataBytesThanByteCount", 1, WritePdu(0, {1}, 4, 2),
                     std::vector<uint8_t>{0x90, 3}},
        ExchangeCase{"ReadPduTooLong", 1, Concat(ReadPdu(0, 1), {0}),
                     std::vector<uint8_t>{0x83, 3}},
        ExchangeCase{"ReadOutsideMap", 1, ReadPdu(500, 1), std::vector<uint8_t>{0x83, 2}},
        ExchangeCase{"ReadRunsOffTheMap", 1, ReadPdu(150, 60), std::vector<uint8_t>{0x83, 2}},
        ExchangeCase{"ReadPastRegister65535", 1, ReadPdu(0xFFFF, 2), std::vector<uint8_t>{0x83, 2}},
        ExchangeCase{"ReadAcrossAGapInTheMap", 255, ReadPdu(1001, 2),
                     std::vector<uint8_t>{0x83, 2}},
        ExchangeCase{"WriteOutsideMap", 1, WritePdu(1149, {0, 0}), std::vector<uint8_t>{0x90, 2}},
        ExchangeCase{"UnknownFunction6", 255, std::vector<uint8_t>{0x06, 0x03, 0xE8, 0, 1},
                     std::vector<uint8_t>{0x86, 1}},
        ExchangeCase{"UnknownFunction4", 255, std::vector<uint8_t>{0x04, 0x03, 0xE8, 0, 1},
                     std::vector<uint8_t>{0x84, 1}},
        ExchangeCase{"UnknownFunction7", 1, std::vector<uint8_t>{0x07},
                     std::vector<uint8_t>{0x87, 1}},
        ExchangeCase{"UnknownFunction43", 1, std::vector<uint8_t>{0x2B, 0x0E, 0x01, 0x00},
                     std::vector<uint8_t>{0xAB, 1}},
        ExchangeCase{"AddressZeroRefused", 1, WritePdu(1000, {0}), std::vector<uint8_t>{0x90, 3}},
        ExchangeCase{"Address256Refused", 1, WritePdu(1000, {256}), std::vector<uint8_t>{0x90, 3}},
        ExchangeCase{"HalfAResetRefused", 1, WritePdu(1000, {0xFFFF}),
                     std::vector<uint8_t>{0x90, 3}},
        ExchangeCase{"NoDeviceAtAddress", 5, ReadPdu(1000, 1), std::nullopt},
        ExchangeCase{"BroadcastReadIgnored", 0, ReadPdu(1000, 1), std::nullopt},
        ExchangeCase{"BroadcastWriteUnanswered", 0, WritePdu(1150, Zeros(11)), std::nullopt}),
    [](const ::testing::TestParamInfo<ExchangeCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(DeviceBusTest, IgnoresFramesWithBadCrcOrTooShort) {
    std::vector<uint8_t> frame = MakeFrame(1, ReadPdu(1000, 1));
    // One flipped bit in the last CRC byte leaves address and function readable, yet the frame is
    // dropped without an answer.
    frame.back() ^= 0x01;
    BusReply reply = bus.Handle(frame.data(), frame.size());
    EXPECT_EQ(reply.fate, RequestFate::rfBadCrc);
    EXPECT_TRUE(reply.pieces.empty());

    // Three bytes cannot hold an address, a function and a two-byte CRC, so the fate is rfTooShort
    // and not rfBadCrc.
    const std::vector<uint8_t> stub{0x01, 0x03, 0x00};
    reply = bus.Handle(stub.data(), stub.size());
    EXPECT_EQ(reply.fate, RequestFate::rfTooShort);
    EXPECT_TRUE(reply.pieces.empty());
}

TEST_F(DeviceBusTest, BroadcastWriteReachesEveryDevice) {
    // Only the third device is configured with non-zero status words, so it is the one whose
    // values prove the write; the others must merely stay at zero.
    EXPECT_EQ(Send(0, WritePdu(1150, Zeros(11))).fate, RequestFate::rfBroadcast);
    for (const SimDevice& device : bus.Snapshot()) {
        EXPECT_EQ(device.StatusBlock(), (std::array<uint16_t, kStatusCount>{})) << device.Name();
    }
}

TEST_F(DeviceBusTest, AddressChangeIsAnsweredFromTheOldAddress) {
    // The echo comes from 1 although the write has moved the device to 7; from the next request on
    // 1 is silent and 7 answers.
    EXPECT_EQ(Ask(1, WritePdu(1000, {7})), Answer(1, WriteEcho(1000, 1)));
    EXPECT_FALSE(Ask(1, ReadPdu(1000, 1)).has_value());
    EXPECT_EQ(Ask(7, ReadPdu(1000, 1)), Answer(7, ReadAnswer({7})));
}

TEST_F(DeviceBusTest, AddressChangeWithinALongerWriteKeepsTheOtherValues) {
    // 248 goes to the address register 1000 and 0x55 to 1001, the reset register. Without 0xFFFF
    // in both this is no reset, so 0x55 is simply stored and reads back at the new address.
    EXPECT_EQ(Ask(255, WritePdu(1000, {248, 0x55})), Answer(255, WriteEcho(1000, 2)));
    EXPECT_EQ(Ask(248, ReadPdu(1000, 2)), Answer(248, ReadAnswer({248, 0x55})));
}

TEST_F(DeviceBusTest, FactoryResetRestoresAddressAndClearsStatus) {
    // 0xFFFF in both 1000 and 1001 is the reset command. It is answered from 9, then the device is
    // at its factory address 3; 1001 reads 0 there, so the command value is not kept.
    EXPECT_EQ(Ask(9, WritePdu(1000, {0xFFFF, 0xFFFF})), Answer(9, WriteEcho(1000, 2)));
    EXPECT_FALSE(Ask(9, ReadPdu(1000, 1)).has_value());
    EXPECT_EQ(Ask(3, ReadPdu(1000, 2)), Answer(3, ReadAnswer({3, 0})));
    EXPECT_EQ(Ask(3, ReadPdu(1150, 11)), Answer(3, ReadAnswer(Zeros(11))));
}

TEST_F(DeviceBusTest, RefusedWriteChangesNothing) {
    // Status registers and an impossible address in one request: all or nothing.
    EXPECT_EQ(Ask(9, WritePdu(1000, {0xFFFF, 0})), Answer(9, std::vector<uint8_t>{0x90, 3}));
    const auto device = bus.Snapshot().at(2);
    EXPECT_EQ(device.Address(), 9);
    EXPECT_EQ(device.StatusBlock()[1], 7);
}

TEST_F(DeviceBusTest, CorrectionClearsTheStatusBlock) {
    EXPECT_EQ(Ask(9, WritePdu(1150, Zeros(11))), Answer(9, WriteEcho(1150, 11)));
    EXPECT_EQ(Ask(9, ReadPdu(1150, 11)), Answer(9, ReadAnswer(Zeros(11))));
}

TEST_F(DeviceBusTest, TwoDevicesAtOneAddressCollide) {
    // Moves device 1 onto the address of device 255. Both then act on the same write, and their
    // answers arrive as one with a broken CRC; the fate is still rfAnswered, so only the CRC tells
    // of the collision.
    ASSERT_TRUE(Ask(1, WritePdu(1000, {255})).has_value());
    const BusReply reply = Send(255, WritePdu(1150, {1}));
    ASSERT_EQ(reply.fate, RequestFate::rfAnswered);
    const std::vector<uint8_t> answer = Flatten(reply);
    EXPECT_FALSE(FrameCrcOk(answer.data(), answer.size()));
    for (const SimDevice& device : bus.Snapshot()) {
        if (device.Address() == 255) {
            EXPECT_EQ(device.StatusBlock()[0], 1) << device.Name();
        }
    }
}

TEST_F(DeviceBusTest, SilentDeviceNeitherAnswersNorActs) {
    bus.WithDevice(1, [](SimDevice& device) { device.Faults().silent = true; });
    // A silent device looks absent: the address change yields rfNoDevice, and the 9 of the
    // broadcast does not reach its first status word.
    EXPECT_EQ(Send(1, WritePdu(1000, {7})).fate, RequestFate::rfNoDevice);
    EXPECT_EQ(Send(0, WritePdu(1150, {9})).fate, RequestFate::rfBroadcast);
    const SimDevice device = bus.Snapshot().at(0);
    EXPECT_EQ(device.Address(), 1);
    EXPECT_EQ(device.StatusBlock()[0], 0);
}

TEST_F(DeviceBusTest, TestsChangeDevicesWhileTheBusRuns) {
    // WithDevice finds a device by its current address, 9 here and not the name 3, and returns
    // false when none has it. Register 1151 held 7 before, so the 0 read back is the callback's.
    EXPECT_TRUE(bus.WithDevice(9, [](SimDevice& device) { device.SetRegister(1151, 0); }));
    EXPECT_FALSE(bus.WithDevice(42, [](SimDevice&) {}));
    EXPECT_EQ(Ask(9, ReadPdu(1151, 1)), Answer(9, ReadAnswer({0})));
}

// A device listening at 19200 8E1, heard by masters at other settings.
struct HearingCase {
    const char* name;
    MasterLine master;
    RequestFate fate;  // rfAnswered: a clean answer; rfGarbled: CRC broken
};

void PrintTo(const HearingCase& c, std::ostream* os) { *os << c.name; }

// An empty optional leaves a setting unknown, which does not count as a mismatch. The parities
// text lists the letters the master's line may be using, so "NE" agrees with a device set to E.
MasterLine Master(std::optional<int32_t> baud, std::optional<int32_t> dataBits,
                  std::string parities, std::optional<int32_t> stopBits) {
    MasterLine line;
    line.baud = baud;
    line.dataBits = dataBits;
    line.parities = std::move(parities);
    line.stopBits = stopBits;
    return line;
}

class DeviceHearing : public ::testing::TestWithParam<HearingCase> {};

TEST_P(DeviceHearing, AnswersCleanlyOnlyAtItsOwnSettings) {
    const HearingCase& c = GetParam();
    BusConfig config;
    DeviceConfig device;
    device.name = "5";
    device.address = device.factoryAddress = 5;
    device.baud = 19200;
    device.format = CharFormat{8, 'E', 1};
    config.devices.push_back(device);
    DeviceBus bus(config);

    // A write rather than a read, so that the first status word, 7 or still 0, tells whether the
    // device carried the request out.
    const std::vector<uint8_t> write = MakeFrame(5, WritePdu(1150, {7}));
    const BusReply reply = bus.Handle(write.data(), write.size(), c.master);
    EXPECT_EQ(reply.fate, c.fate);
    const std::vector<uint8_t> answer = Flatten(reply);
    // Whatever the device heard, it carried out; noise it did not.
    EXPECT_EQ(bus.Snapshot().at(0).StatusBlock()[0], c.fate == RequestFate::rfUnheard ? 0 : 7);
    switch (c.fate) {
        case RequestFate::rfAnswered:
            EXPECT_EQ(answer, MakeFrame(5, WriteEcho(1150, 1)));
            break;
        case RequestFate::rfGarbled:
            // Garbling breaks the CRC but not the length: address, function, two bytes for the
            // start, two for the quantity and two for the CRC make 8.
            ASSERT_EQ(answer.size(), 8u);
            EXPECT_FALSE(FrameCrcOk(answer.data(), answer.size()));
            break;
        default:
            EXPECT_TRUE(answer.empty());
    }
}

// Another speed is noise to the device, so it neither acts nor answers. At the same speed with a
// different parity, stop bits or data bits the request is still carried out, and only the answer
// arrives broken.
INSTANTIATE_TEST_SUITE_P(
    MasterSettings, DeviceHearing,
    ::testing::Values(
        HearingCase{"Unknown", MasterLine{}, RequestFate::rfAnswered},
        HearingCase{"Same", Master(19200, 8, "E", 1), RequestFate::rfAnswered},
        HearingCase{"OtherSpeed", Master(9600, 8, "E", 1), RequestFate::rfUnheard},
        HearingCase{"OtherSpeedOtherFormat", Master(115200, 8, "N", 2), RequestFate::rfUnheard},
        HearingCase{"NoParity", Master(19200, 8, "N", 1), RequestFate::rfGarbled},
        HearingCase{"OddParity", Master(19200, 8, "O", 1), RequestFate::rfGarbled},
        HearingCase{"TwoStopBits", Master(19200, 8, "E", 2), RequestFate::rfGarbled},
        HearingCase{"SevenDataBits", Master(19200, 7, "E", 1), RequestFate::rfGarbled},
        // What a pseudo-terminal tells: no data bits, even or none.
        HearingCase{"EvenOrNone", Master(19200, std::nullopt, "NE", 1), RequestFate::rfAnswered},
        HearingCase{"SpeedOnly", Master(19200, std::nullopt, "NEO", std::nullopt),
                    RequestFate::rfAnswered}),
    [](const ::testing::TestParamInfo<HearingCase>& info) { return info.param.name; });

TEST_F(DeviceBusTest, WithoutSettingsOfItsOwnOrTheLinesADeviceHearsAnyMaster) {
    const std::vector<uint8_t> frame = MakeFrame(1, ReadPdu(0, 1));
    // Device 1 has no speed or format of its own and TestLine leaves checkLine alone, so even 1200
    // 7O2 is not held against it.
    const BusReply reply = bus.Handle(frame.data(), frame.size(), Master(1200, 7, "O", 2));
    EXPECT_EQ(reply.fate, RequestFate::rfAnswered);
    EXPECT_EQ(Flatten(reply), MakeFrame(1, ReadAnswer({0x1234})));
}

TEST(DeviceBusLine, DevicesAtOtherSettingsIgnoreABroadcastAndTheLinesSettingsApply) {
    BusConfig config;
    config.baud = 19200;
    // With checkLine set, a device without a speed takes the line's 19200, while device 2
    // overrides it with 9600.
    config.checkLine = true;
    for (uint8_t address : {1, 2}) {
        DeviceConfig device;
        device.name = std::to_string(address);
        device.address = device.factoryAddress = address;
        if (address == 2) device.baud = 9600;
        config.devices.push_back(device);
    }
    DeviceBus bus(config);
    const std::vector<uint8_t> broadcast = MakeFrame(0, WritePdu(1150, {3}));
    // The fate of a broadcast is rfBroadcast even though device 2 did not hear it; the status
    // words show who did.
    EXPECT_EQ(bus.Handle(broadcast.data(), broadcast.size(), Master(19200, 8, "N", 1)).fate,
              RequestFate::rfBroadcast);
    const std::vector<SimDevice> devices = bus.Snapshot();
    EXPECT_EQ(devices.at(0).StatusBlock()[0], 3) << "device 1 listens at the line's 19200";
    EXPECT_EQ(devices.at(1).StatusBlock()[0], 0) << "device 2 listens at 9600";

    const std::vector<uint8_t> read = MakeFrame(2, ReadPdu(1000, 1));
    EXPECT_EQ(bus.Handle(read.data(), read.size(), Master(19200, 8, "N", 1)).fate,
              RequestFate::rfUnheard);
    EXPECT_EQ(bus.Handle(read.data(), read.size(), Master(9600, 8, "N", 1)).fate,
              RequestFate::rfAnswered);
}

TEST(DeviceBusConfig, RefusesLinesItCannotServe) {
    BusConfig config;
    config.addressRegister = 1149;  // its reset partner would be status register 1150
    EXPECT_THROW(DeviceBus{config}, std::invalid_argument);
    // Register 65535 has no successor to serve as the reset register.
    config.addressRegister = 0xFFFF;
    EXPECT_THROW(DeviceBus{config}, std::invalid_argument);
    // A usable address register again, so that the next throw can come only from device address 0.
    config.addressRegister = 1000;
    DeviceConfig device;
    device.address = 0;
    config.devices.push_back(device);
    EXPECT_THROW(DeviceBus{config}, std::invalid_argument);
    config.devices.back().address = 1;
    EXPECT_NO_THROW(DeviceBus{config});
    // The same configuration has just been accepted, so each throw is due to the format: 9 data
    // bits, parity M or 3 stop bits.
    for (const CharFormat& format :
         {CharFormat{9, 'N', 1}, CharFormat{8, 'M', 1}, CharFormat{8, 'N', 3}}) {
        config.devices.back().format = format;
        EXPECT_THROW(DeviceBus{config}, std::invalid_argument) << format.Text();
    }
}

}  // namespace
