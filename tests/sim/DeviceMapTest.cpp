// A device's four tables through the eight functions: what each request is
// answered, what a write changes, and values that move with the line's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "SimFrames.h"
#include "sim/DeviceBus.h"
#include "sim/SimValues.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;
using std::chrono::milliseconds;

// Clears just the bits of functions 15 and 16; the single writes 5 and 6 stay served.
constexpr uint32_t kAllButMultipleWrites =
    kAllFunctions & ~FunctionBit(sfWriteMultipleCoils) & ~FunctionBit(sfWriteMultipleRegisters);
constexpr uint32_t kRegisterReads =
    FunctionBit(sfReadHoldingRegisters) | FunctionBit(sfReadInputRegisters);

// One map for every device of the line: holding registers 0..9 writable and
// 10..11 read-only, input registers 100..104, coils 0..15 and 30..31
// writable and 16..19 read-only, discrete inputs 0..1999.
DeviceConfig MapDevice(const char* name, uint8_t address, uint32_t functions) {
    // Ranges are pairs of first and last address, both included, so {0, 9} is ten registers.
    // Values are pairs of address and content, and an address in a range without a value reads 0,
    // as register 11 does.
    DeviceConfig device;
    device.name = name;
    device.address = device.factoryAddress = address;
    device.functions = functions;
    device.registers = {{0, 9}};
    device.readOnlyRegisters = {{10, 11}};
    device.values = {{0, 0x1234}, {10, 0xBEEF}};
    device.inputRegisters = {{100, 104}};
    device.inputValues = {{100, 7}, {104, 0xFFFF}};
    device.coils = {{0, 15}, {30, 31}};
    device.readOnlyCoils = {{16, 19}};
    // Bits 0 and 2 make the first byte of a read from coil 0 equal to 0x05, and coil 9 is bit 1 of
    // the second byte, 0x02.
    device.coilValues = {{0, 1}, {2, 1}, {9, 1}, {16, 1}};
    // 2000 inputs are as many as one read may ask for, so the largest read can succeed in full.
    device.discreteInputs = {{0, 1999}};
    device.discreteValues = {{1, 1}, {8, 1}};
    return device;
}

// Device 7 serves all eight functions, device 8 no multiple writes (15, 16),
// device 9 only the register reads (3, 4).
BusConfig MapLine() {
    // The three devices share one map and differ only in name, address and functions, so a
    // different answer to the same request comes from the function mask. Tests index the snapshot
    // in this order: 0 is device 7, 1 is device 8, 2 is device 9.
    BusConfig config;
    config.devices.push_back(MapDevice("all", 7, kAllFunctions));
    config.devices.push_back(MapDevice("singles", 8, kAllButMultipleWrites));
    config.devices.push_back(MapDevice("reader", 9, kRegisterReads));
    return config;
}

// Joins the pieces in their order and drops their delays. A reply without pieces gives an empty
// vector, which Ask turns into nullopt.
std::vector<uint8_t> Flatten(const BusReply& reply) {
    std::vector<uint8_t> bytes;
    for (const AnswerPiece& piece : reply.pieces) bytes = Concat(bytes, piece.bytes);
    return bytes;
}

class DeviceMapTest : public ::testing::Test {
protected:
    DeviceMapTest() {
        // The lambda reads the member through this at each call, so a test moves time just by
        // assigning to now.
        bus.SetClock([this] { return now; });
    }

    // Adds the address and the CRC around the PDU and returns the whole reply, for tests that
    // check its fate as well as its bytes.
    BusReply Send(uint8_t address, const Bytes& pdu) {
        const Bytes frame = MakeFrame(address, pdu);
        return bus.Handle(frame.data(), frame.size());
    }
    // The answer PDU, or nullopt when nobody answers.
    std::optional<Bytes> Ask(uint8_t address, const Bytes& pdu) {
        const Bytes answer = Flatten(Send(address, pdu));
        // An address and two CRC bytes already take three bytes, so anything shorter cannot hold a
        // PDU. This also keeps the iterators below within the vector.
        if (answer.size() < 3) return std::nullopt;
        EXPECT_TRUE(FrameCrcOk(answer.data(), answer.size()));
        // Drops the address in front and the two CRC bytes at the end: a frame of 8 bytes leaves a
        // PDU of 5.
        return Bytes(answer.begin() + 1, answer.end() - 2);
    }

    DeviceBus bus{MapLine()};
    milliseconds now{0};
};

// One request and the PDU expected back, both without address and CRC. Each case runs on a newly
// built bus, so a write in one case cannot change what another reads.
struct MapCase {
    const char* name;
    uint8_t address;
    Bytes pdu;
    Bytes answer;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class DeviceMapExchange : public DeviceMapTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(DeviceMapExchange, AnswersAsAModbusSlave) {
    const MapCase& c = GetParam();
    // Ask returns an optional, and nullopt differs from any PDU, so a device that stays silent
    // fails the case.
    EXPECT_EQ(Ask(c.address, c.pdu), c.answer);
}

// The answer of a read of all 2000 discrete inputs: 1 and 8 set.
Bytes AllDiscreteInputs() {
    // 2000 inputs take 250 data bytes, and function and byte count make it 252. Input 1 is bit 1
    // of the first data byte (0x02), input 8 is bit 0 of the second (0x01); resize fills the rest
    // with zeros.
    Bytes answer{0x02, 250, 0x02, 0x01};
    answer.resize(252);
    return answer;
}

// A refusal is the function with its high bit set and a code: 1 for a function not served, 2 for
// an address outside the table or read-only, 3 for a bad quantity, value or length. Neighbouring
// quantities pin both the limit and the order of checks: 2000 coils pass the quantity check and
// fail at the map with 2, while 2001 fail with 3. In ReadCoilsAcrossReadOnlyOnes, coils 14 to 19
// are read and only 16 is set, the third bit, hence 0x04.
INSTANTIATE_TEST_SUITE_P(
    Functions, DeviceMapExchange,
    ::testing::Values(
        // 01: coils, eight to a byte, the first in the lowest bit.
        MapCase{"ReadCoils", 7, Pdu(0x01, 0, 10), {0x01, 2, 0x05, 0x02}},
        MapCase{"ReadCoilsAcrossReadOnlyOnes", 7, Pdu(0x01, 14, 6), {0x01, 1, 0x04}},
        MapCase{"ReadCoilsPartlyOutside", 7, Pdu(0x01, 16, 5), {0x81, 2}},
        MapCase{"ReadCoilsAtADiscreteInput", 7, Pdu(0x01, 100, 1), {0x81, 2}},
        MapCase{"ReadCoilsQuantity0", 7, Pdu(0x01, 0, 0), {0x81, 3}},
        MapCase{"ReadCoilsQuantity2000GoesOnToTheMap", 7, Pdu(0x01, 0, 2000), {0x81, 2}},
        MapCase{"ReadCoilsQuantity2001", 7, Pdu(0x01, 0, 2001), {0x81, 3}},
        MapCase{"ReadCoilsPduTooLong", 7, Concat(Pdu(0x01, 0, 1), {0}), {0x81, 3}},
        // 02: discrete inputs.
        MapCase{"ReadDiscreteInputs", 7, Pdu(0x02, 0, 10), {0x02, 2, 0x02, 0x01}},
        MapCase{"ReadDiscreteInputsQuantity2000", 7, Pdu(0x02, 0, 2000), AllDiscreteInputs()},
        MapCase{"ReadDiscreteInputsQuantity2001", 7, Pdu(0x02, 0, 2001), {0x82, 3}},
        MapCase{"ReadDiscreteInputsPartlyOutside", 7, Pdu(0x02, 1995, 6), {0x82, 2}},
        // 03: holding registers, read-only ones too.
        MapCase{"ReadHoldingRegistersReadOnly", 7, ReadPdu(10, 2), ReadAnswer({0xBEEF, 0})},
        MapCase{"ReadHoldingRegistersPartlyOutside", 7, ReadPdu(10, 3), {0x83, 2}},
        MapCase{"ReadHoldingRegistersAtAnInputRegister", 7, ReadPdu(100, 1), {0x83, 2}},
        // 04: input registers.
        MapCase{"ReadInputRegisters",
                7,
                Pdu(0x04, 100, 5),
                {0x04, 10, 0, 7, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
        MapCase{"ReadInputRegistersPartlyOutside", 7, Pdu(0x04, 99, 2), {0x84, 2}},
        MapCase{"ReadInputRegistersAtAHoldingRegister", 7, Pdu(0x04, 0, 1), {0x84, 2}},
        MapCase{"ReadInputRegistersQuantity0", 7, Pdu(0x04, 100, 0), {0x84, 3}},
        MapCase{"ReadInputRegistersQuantity125GoesOnToTheMap", 7, Pdu(0x04, 100, 125), {0x84, 2}},
        MapCase{"ReadInputRegistersQuantity126", 7, Pdu(0x04, 100, 126), {0x84, 3}},
        // 05: one coil, 0xFF00 on or 0x0000 off; the value is checked first.
        MapCase{"WriteCoilOn", 7, Pdu(0x05, 3, 0xFF00), Pdu(0x05, 3, 0xFF00)},
        MapCase{"WriteCoilOff", 7, Pdu(0x05, 0, 0x0000), Pdu(0x05, 0, 0x0000)},
        MapCase{"WriteCoilNeitherOnNorOff", 7, Pdu(0x05, 3, 0x0001), {0x85, 3}},
        MapCase{"WriteCoilValueBeforeAddress", 7, Pdu(0x05, 500, 0x1234), {0x85, 3}},
        MapCase{"WriteCoilReadOnly", 7, Pdu(0x05, 16, 0xFF00), {0x85, 2}},
        MapCase{"WriteCoilOutside", 7, Pdu(0x05, 20, 0xFF00), {0x85, 2}},
        MapCase{"WriteCoilPduTooShort", 7, Bytes{0x05, 0, 3, 0xFF}, {0x85, 3}},
        // 06: one holding register.
        MapCase{"WriteRegister", 7, Pdu(0x06, 1, 0xABCD), Pdu(0x06, 1, 0xABCD)},
        MapCase{"WriteRegisterReadOnly", 7, Pdu(0x06, 10, 1), {0x86, 2}},
        MapCase{"WriteRegisterOutside", 7, Pdu(0x06, 50, 1), {0x86, 2}},
        MapCase{"WriteRegisterAtAnInputRegister", 7, Pdu(0x06, 100, 1), {0x86, 2}},
        MapCase{"WriteAddressZero", 7, Pdu(0x06, 1000, 0), {0x86, 3}},
        MapCase{"WriteAddress256", 7, Pdu(0x06, 1000, 256), {0x86, 3}},
        MapCase{"HalfAResetInASingleWrite", 7, Pdu(0x06, 1000, 0xFFFF), {0x86, 3}},
        MapCase{"WriteRegisterPduTooLong", 7, Concat(Pdu(0x06, 1, 1), {0}), {0x86, 3}},
        // 15: coils, the byte count ceil(quantity / 8).
        MapCase{"WriteCoils", 7, WriteCoilsPdu(0, 10, {0xFF, 0x03}), Pdu(0x0F, 0, 10)},
        MapCase{"WriteCoilsByteCountTooSmall", 7, WriteCoilsPdu(0, 10, {0xFF}), {0x8F, 3}},
        MapCase{"WriteCoilsFewerBytesThanByteCount",
                7,
                WriteCoilsPdu(0, 10, {0xFF, 0x03}, 3),
                {0x8F, 3}},
        MapCase{"WriteCoilsQuantity0", 7, WriteCoilsPdu(0, 0, {}), {0x8F, 3}},
        MapCase{"WriteCoilsQuantity1968GoesOnToTheMap",
                7,
                WriteCoilsPdu(0, 1968, Bytes(246)),
                {0x8F, 2}},
        MapCase{"WriteCoilsQuantity1969", 7, WriteCoilsPdu(0, 1969, Bytes(247)), {0x8F, 3}},
        MapCase{"WriteCoilsTouchingAReadOnlyOne", 7, WriteCoilsPdu(15, 2, {0x03}), {0x8F, 2}},
        MapCase{"WriteCoilsPartlyOutside", 7, WriteCoilsPdu(29, 2, {0x03}), {0x8F, 2}},
        // 16: holding registers.
        MapCase{"WriteRegistersTouchingAReadOnlyOne", 7, WritePdu(9, {1, 2}), {0x90, 2}},
        MapCase{"WriteRegistersAtAnInputRegister", 7, WritePdu(100, {1}), {0x90, 2}},
        // Functions a device does not serve: exception 1 before any other check.
        MapCase{"WithoutFunction16", 8, WritePdu(0, {1}), {0x90, 1}},
        MapCase{"WithoutFunction16BadQuantity", 8, WritePdu(0, {}), {0x90, 1}},
        MapCase{"WithoutFunction15", 8, WriteCoilsPdu(0, 1, {1}), {0x8F, 1}},
        MapCase{"SinglesServe6", 8, Pdu(0x06, 0, 5), Pdu(0x06, 0, 5)},
        MapCase{"SinglesServe5", 8, Pdu(0x05, 0, 0xFF00), Pdu(0x05, 0, 0xFF00)},
        MapCase{"WithoutFunction1", 9, Pdu(0x01, 0, 1), {0x81, 1}},
        MapCase{"WithoutFunction2", 9, Pdu(0x02, 0, 1), {0x82, 1}},
        MapCase{"WithoutFunction5", 9, Pdu(0x05, 0, 0xFF00), {0x85, 1}},
        MapCase{"WithoutFunction6", 9, Pdu(0x06, 0, 1), {0x86, 1}},
        MapCase{"ReaderServes4", 9, Pdu(0x04, 100, 1), {0x04, 2, 0, 7}},
        MapCase{"NoSuchFunction", 7, Pdu(0x08, 0, 0), {0x88, 1}}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceMapTest, WritesLandInTheirTableOnly) {
    // 0x5A sets coils 1, 3, 4 and 6 and clears the others of the first eight, coil 2 among them,
    // which was on at the start. 0x02 leaves coil 9 on.
    ASSERT_EQ(Ask(7, WriteCoilsPdu(0, 10, {0x5A, 0x02})), Pdu(0x0F, 0, 10));
    ASSERT_EQ(Ask(7, Pdu(0x05, 0, 0xFF00)), Pdu(0x05, 0, 0xFF00));
    ASSERT_EQ(Ask(7, Pdu(0x05, 9, 0x0000)), Pdu(0x05, 9, 0x0000));
    ASSERT_EQ(Ask(7, Pdu(0x06, 0, 0xCAFE)), Pdu(0x06, 0, 0xCAFE));
    ASSERT_EQ(Ask(7, WritePdu(1, {1, 2})), WriteEcho(1, 2));

    // Coil 0, switched on after the block write, turns 0x5A into 0x5B, and coil 9, switched off,
    // turns 0x02 into 0x00.
    EXPECT_EQ(Ask(7, Pdu(0x01, 0, 16)), (Bytes{0x01, 2, 0x5B, 0x00}));
    // Register 0 comes from the single write, 1 and 2 from the multiple one; register 3 was not
    // written and still reads 0.
    EXPECT_EQ(Ask(7, ReadPdu(0, 4)), ReadAnswer({0xCAFE, 1, 2, 0}));
    // The coil writes used the same address numbers, so inputs 1 and 8 would show it if both
    // tables shared their storage.
    EXPECT_EQ(Ask(7, Pdu(0x02, 0, 16)), (Bytes{0x02, 2, 0x02, 0x01})) << "discrete inputs";
    EXPECT_EQ(Ask(7, Pdu(0x04, 100, 1)), (Bytes{0x04, 2, 0, 7})) << "input registers";
    // Device 8 has the same map but its own contents, so coils 0, 2 and 9 are still the ones set.
    EXPECT_EQ(Ask(8, Pdu(0x01, 0, 16)), (Bytes{0x01, 2, 0x05, 0x02})) << "another device";
}

TEST_F(DeviceMapTest, RefusedWritesChangeNothing) {
    // Coils 14 and 15 are writable, 16 and 17 are not. The whole block has to be checked before
    // the first coil is stored, or the first two would be left on.
    EXPECT_EQ(Ask(7, WriteCoilsPdu(14, 4, {0x0F})), (Bytes{0x8F, 2}));
    // The same for registers: 8 and 9 are writable, 10 is read-only.
    EXPECT_EQ(Ask(7, WritePdu(8, {1, 2, 3})), (Bytes{0x90, 2}));
    EXPECT_EQ(Ask(8, WritePdu(0, {1})), (Bytes{0x90, 1}));
    const SimDevice device = bus.Snapshot().at(0);
    // These coils and the registers below start at 0 and the refused requests carried ones or
    // other nonzero values, so a partial write would show.
    EXPECT_EQ(device.Read(SimTable::stCoils, 14), 0);
    EXPECT_EQ(device.Read(SimTable::stCoils, 15), 0);
    EXPECT_EQ(device.ReadRegister(8), 0);
    EXPECT_EQ(device.ReadRegister(9), 0);
    // Device 8 refused function 16, so its register 0 keeps the configured value and not the 1
    // that was sent.
    EXPECT_EQ(bus.Snapshot().at(1).ReadRegister(0), 0x1234);
}

TEST_F(DeviceMapTest, AddressChangeBySingleWrite) {
    // Register 1000 holds the device's address. The write is echoed like that of any other
    // register.
    EXPECT_EQ(Ask(8, Pdu(0x06, 1000, 42)), Pdu(0x06, 1000, 42));
    // The change takes effect at once: no device is left at 8, so there is no answer at all, not
    // an exception.
    EXPECT_FALSE(Ask(8, ReadPdu(1000, 1)).has_value());
    EXPECT_EQ(Ask(42, ReadPdu(1000, 1)), ReadAnswer({42}));
}

// Every write function is a broadcast; each device carries out those it serves.
TEST_F(DeviceMapTest, BroadcastWritesReachEveryDeviceThatServesThem) {
    // Address 0 is the Modbus broadcast address. The fate tells an accepted broadcast from a read,
    // which makes no sense as a broadcast and gets a fate of its own.
    EXPECT_EQ(Send(0, Pdu(0x05, 3, 0xFF00)).fate, RequestFate::rfBroadcast);
    EXPECT_EQ(Send(0, Pdu(0x06, 1, 77)).fate, RequestFate::rfBroadcast);
    // The two low bits of 0x03 switch on coils 4 and 5. Only device 7 serves function 15.
    EXPECT_EQ(Send(0, WriteCoilsPdu(4, 2, {0x03})).fate, RequestFate::rfBroadcast);
    EXPECT_EQ(Send(0, Pdu(0x01, 0, 1)).fate, RequestFate::rfBroadcastRead);
    const std::vector<SimDevice> devices = bus.Snapshot();
    struct Expected {
        uint16_t coil3, register1, coil4;
    };
    // One row per device in the order of MapLine. Device 7 carries out all three writes, device 8
    // misses the block write and keeps coil 4 at 0, and device 9 serves reads only and keeps its
    // initial zeros.
    const Expected expected[] = {{1, 77, 1}, {1, 77, 0}, {0, 0, 0}};
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].Read(SimTable::stCoils, 3), expected[i].coil3) << devices[i].Name();
        EXPECT_EQ(devices[i].ReadRegister(1), expected[i].register1) << devices[i].Name();
        EXPECT_EQ(devices[i].Read(SimTable::stCoils, 4), expected[i].coil4) << devices[i].Name();
    }
}

// Live values with a clock the test drives.

Words FloatOf(float value) {
    // Gives the registers of a float with the high word first: 21.5f is 0x41AC0000 and becomes
    // {0x41AC, 0}. Copying the bytes avoids reading the float through a pointer of another type,
    // which is undefined.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return {static_cast<uint16_t>(bits >> 16), static_cast<uint16_t>(bits)};
}

// Builds a live value at address 0. What a and b mean depends on the wave: start and step of a
// counter, the two ends of a ramp, mean and amplitude of a sine, lowest and highest random value.
LiveValue Live(SimValueType type, SimWave wave, double a, double b, int64_t periodMs) {
    LiveValue value;
    // Bits can only live in a bit table; all other types go to the input registers, which LiveLine
    // reads with function 4.
    value.table = type == SimValueType::vtBit ? SimTable::stCoils : SimTable::stInputRegisters;
    value.first = 0;
    value.type = type;
    value.wave = wave;
    value.a = a;
    value.b = b;
    // The step through int64_t matters for negative numbers: converting a negative double straight
    // to an unsigned type is undefined, while -1 taken this way becomes all ones and counts down
    // by wrapping. Fractions are cut off here, so 0.5 survives only in a and b.
    value.start = static_cast<uint64_t>(static_cast<int64_t>(a));
    value.step = static_cast<uint64_t>(static_cast<int64_t>(b));
    value.periodMs = periodMs;
    return value;
}

// A line of one device, at 1, whose input registers 0..3 (or coil 0) hold
// `value`, with the clock at `*now`.
class LiveLine {
public:
    // The clock keeps the pointer and reads through it on each call, so the caller's variable must
    // outlive this object.
    LiveLine(const LiveValue& value, const milliseconds* now) : bus_(Line(value)) {
        bus_.SetClock([now] { return *now; });
    }
    // The registers (or the bit) at 0.
    Words Read(SimTable table, uint16_t count) {
        // Picks the read function for the table: 1 for coils, 4 for input registers.
        const bool bits = IsBitTable(table);
        const Bytes frame = MakeFrame(1, Pdu(bits ? 0x01 : 0x04, 0, count));
        const Bytes answer = Flatten(bus_.Handle(frame.data(), frame.size()));
        Words words;
        // An exception answer is exactly 5 bytes long and passes the size check, so the flag in
        // the function byte is tested too. Both cases return no words, which then differ from what
        // the caller expects.
        if (answer.size() < 5 || (answer[1] & kExceptionFlag) != 0) return words;
        for (uint16_t i = 0; i < count; ++i) {
            // Data starts at index 3, after address, function and byte count. Bit i is in byte 3 +
            // i / 8, lowest bit first; register i has its high byte at 3 + 2 * i, so register 1 is
            // bytes 5 and 6.
            words.push_back(
                bits ? (answer[3 + i / 8] >> (i % 8)) & 1
                     : static_cast<uint16_t>(answer[3 + 2 * i] << 8 | answer[4 + 2 * i]));
        }
        return words;
    }

private:
    // The address is left at the default of DeviceConfig, and Read relies on that being 1.
    static BusConfig Line(const LiveValue& value) {
        DeviceConfig device;
        device.name = "1";
        // Four registers hold the widest types, the 64-bit ones.
        device.inputRegisters = {{0, 3}};
        device.coils = {{0, 0}};
        device.live = {value};
        BusConfig config;
        config.devices.push_back(device);
        return config;
    }
    DeviceBus bus_;
};

// The length of each expected word list also sets how many registers or bits are read at that
// time.
struct LiveCase {
    const char* name;
    LiveValue value;
    std::vector<std::pair<int64_t, Words>> at;  // time in ms, the words then
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.name; }

class LiveValues : public ::testing::TestWithParam<LiveCase> {};

TEST_P(LiveValues, FollowTheClock) {
    const LiveCase& c = GetParam();
    milliseconds now{0};
    LiveLine line(c.value, &now);
    const SimTable table = c.value.table;
    for (const auto& [ms, words] : c.at) {
        // The clock jumps straight to the next time, so a value has to follow from the time itself
        // and not from how often it was read.
        now = milliseconds(ms);
        EXPECT_EQ(line.Read(table, static_cast<uint16_t>(words.size())), words) << "at " << ms;
    }
}

// A counter adds its step once per full period: at 5500 ms five periods have passed, so 10 + 5 * 3
// = 25. A ramp uses the time within the period: 17500 is 7500 into the second, so 75 of 100. A
// sine is at its top after a quarter: 21.5 + 0.5 = 22 at 15000. Negative results are stored in
// two's complement, -100 as 0xFF9C, and wide values have the high word first, so 65536 reads {1,
// 0}. The bit counter shows whether its count is odd.
INSTANTIATE_TEST_SUITE_P(
    Waves, LiveValues,
    ::testing::Values(LiveCase{"CounterStepsOncePerPeriod",
                               Live(SimValueType::vtU16, SimWave::wvCounter, 10, 3, 1000),
                               {{0, {10}}, {999, {10}}, {1000, {13}}, {5500, {25}}}},
                      LiveCase{"CounterCarriesIntoTheHighWord",
                               Live(SimValueType::vtU32, SimWave::wvCounter, 65534, 1, 1000),
                               {{0, {0, 0xFFFE}}, {2000, {1, 0}}}},
                      LiveCase{"CounterWrapsAtItsWidth",
                               Live(SimValueType::vtU16, SimWave::wvCounter, 65535, 1, 1000),
                               {{1000, {0}}}},
                      LiveCase{"CounterCountsDownInTwosComplement",
                               Live(SimValueType::vtU32, SimWave::wvCounter, 1, -1, 1000),
                               {{2000, {0xFFFF, 0xFFFF}}}},
                      LiveCase{"Counter64",
                               Live(SimValueType::vtU64, SimWave::wvCounter, 0xFFFF, 1, 60000),
                               {{60000, {0, 0, 1, 0}}}},
                      LiveCase{"FloatCounter",
                               Live(SimValueType::vtF64, SimWave::wvCounter, 0.5, 0.25, 1000),
                               {{2000, {0x3FF0, 0, 0, 0}}}},
                      LiveCase{"RampRisesThenStartsAgain",
                               Live(SimValueType::vtU16, SimWave::wvRamp, 0, 100, 10000),
                               {{0, {0}}, {2500, {25}}, {10000, {0}}, {17500, {75}}}},
                      LiveCase{"RampFalls",
                               Live(SimValueType::vtU16, SimWave::wvRamp, 100, 0, 10000),
                               {{2500, {75}}}},
                      LiveCase{"SineSwingsAroundItsMean",
                               Live(SimValueType::vtF32, SimWave::wvSine, 21.5, 0.5, 60000),
                               {{0, FloatOf(21.5f)},
                                {15000, FloatOf(22.0f)},
                                {30000, FloatOf(21.5f)},
                                {45000, FloatOf(21.0f)},
                                {75000, FloatOf(22.0f)}}},
                      LiveCase{"SineBelowZeroInTwosComplement",
                               Live(SimValueType::vtU16, SimWave::wvSine, 0, 100, 4000),
                               {{1000, {100}}, {3000, {0xFF9C}}}},
                      LiveCase{"BitCounterToggles",
                               Live(SimValueType::vtBit, SimWave::wvCounter, 0, 1, 1000),
                               {{0, {0}}, {1000, {1}}, {2000, {0}}, {3500, {1}}}}),
    [](const ::testing::TestParamInfo<LiveCase>& info) { return std::string(info.param.name); });

TEST(LiveRandom, StaysInItsRangeAndChangesOnlyFromPeriodToPeriod) {
    struct Case {
        LiveValue value;
        double low, high;
    };
    // One case for each way a number is decoded below: plain word, signed 32-bit, float and bit.
    // The U32 case has a negative end, so its words must be read as two's complement.
    const Case cases[] = {
        {Live(SimValueType::vtU16, SimWave::wvRandom, 100, 200, 1000), 100, 200},
        {Live(SimValueType::vtU32, SimWave::wvRandom, -5, 5, 1000), -5, 5},
        {Live(SimValueType::vtF32, SimWave::wvRandom, 2.9, 3.1, 1000), 2.9, 3.1},
        {Live(SimValueType::vtBit, SimWave::wvRandom, 0, 1, 1000), 0, 1},
    };
    for (const Case& c : cases) {
        milliseconds now{0};
        LiveLine line(c.value, &now);
        // A bit has to count as one here, since the line has a single coil and a longer read would
        // be refused.
        const auto count = static_cast<uint16_t>(WidthOf(c.value.type));
        std::set<double> seen;
        for (int period = 0; period < 64; ++period) {
            now = milliseconds(period * 1000);
            const Words words = line.Read(c.value.table, count);
            // Stops before words[0] and words[1] are used, since Read returns an empty list when
            // the line refuses.
            ASSERT_EQ(words.size(), count);
            // Moves to the last millisecond of the same period, where the value must still be the
            // one read at its start.
            now += milliseconds(999);
            EXPECT_EQ(line.Read(c.value.table, count), words) << "changed within a period";
            double number = words[0];
            if (c.value.type == SimValueType::vtU32) {
                // The signed cast brings the negative half back: 0xFFFFFFFB becomes -5 instead of
                // a number far above the range.
                number = static_cast<int32_t>(uint32_t{words[0]} << 16 | words[1]);
            } else if (c.value.type == SimValueType::vtF32) {
                const uint32_t bits = uint32_t{words[0]} << 16 | words[1];
                float f = 0;
                std::memcpy(&f, &bits, sizeof f);
                number = f;
            }
            // A float near 3 can differ from the double limit by about 1e-7 through rounding, so
            // the comparison leaves a little slack.
            EXPECT_GE(number, c.low - 1e-6);
            EXPECT_LE(number, c.high + 1e-6);
            seen.insert(number);
        }
        // A constant would pass both checks above, so at least two different values are required
        // over the 64 periods.
        EXPECT_GE(seen.size(), 2u) << "never changed";
    }
}

// A write into a live value ends it: the written register holds what was
// written, the others of the value what they held at the write.
TEST(LiveWrite, EndsTheLiveValue) {
    DeviceConfig device;
    device.name = "1";
    device.registers = {{0, 1}};
    LiveValue counter = Live(SimValueType::vtU32, SimWave::wvCounter, 0x12340000, 1, 1000);
    // Live puts registers in the input table, which Modbus cannot write; the value has to sit in a
    // holding register to be overwritten.
    counter.table = SimTable::stHoldingRegisters;
    device.live = {counter};
    BusConfig config;
    config.devices.push_back(device);
    DeviceBus bus(config);
    milliseconds now{5000};
    bus.SetClock([&now] { return now; });
    // Returns the complete frame, so the comparisons below cover address and CRC as well.
    auto ask = [&](const Bytes& pdu) {
        const Bytes frame = MakeFrame(1, pdu);
        return Flatten(bus.Handle(frame.data(), frame.size()));
    };

    // Five periods of 1000 ms have passed at 5000, so the counter is at 0x12340005.
    EXPECT_EQ(ask(ReadPdu(0, 2)), MakeFrame(1, ReadAnswer({0x1234, 5})));
    // Only the low word is written. The high word belongs to the same live value and must be
    // frozen at 0x1234.
    EXPECT_EQ(ask(Pdu(0x06, 1, 0x0100)), MakeFrame(1, Pdu(0x06, 1, 0x0100)));
    // A counter still running would have made ten steps by now and show 10 in the low word instead
    // of 0x0100.
    now = milliseconds(10000);
    EXPECT_EQ(ask(ReadPdu(0, 2)), MakeFrame(1, ReadAnswer({0x1234, 0x0100})));
}

}  // namespace
