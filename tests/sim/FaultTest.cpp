// Devices that misbehave on purpose: each fault against the good answer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SimFrames.h"
#include "sim/DeviceBus.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pieces = std::vector<AnswerPiece>;

// set switches on the fault in an otherwise good device, and expect derives the spoiled pieces
// from the good answer or builds them anew where the content itself differs.
struct FaultCase {
    const char* name;
    std::function<void(DeviceFaults&)> set;
    Bytes request;  // PDU to device 6
    // The pieces expected, from the frame a good device would send.
    std::function<Pieces(const Bytes& good)> expect;
};

// Test names in ctest show the case, not its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// The common shape of an answer: one piece with no delay before it.
Pieces Whole(const Bytes& frame) { return {AnswerPiece{0, frame}}; }

// For requests the fault must spare: the answer equals that of the good device.
Pieces AsIs(const Bytes& good) { return Whole(good); }

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, SpoilsTheAnswerAsConfigured) {
    const FaultCase& c = GetParam();
    BusConfig config;
    DeviceConfig device;
    device.name = "6";
    device.address = device.factoryAddress = 6;
    // Eleven status values, as many as the cases read from 1150.
    device.status = {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    device.coils = {{0, 7}};
    config.devices.push_back(device);

    // The good bus is built while the faults are still at their defaults; the line after it
    // changes the same config for the faulty one.
    DeviceBus good(config);
    c.set(config.devices[0].faults);
    DeviceBus faulty(config);

    const Bytes frame = MakeFrame(6, c.request);
    const BusReply goodReply = good.Handle(frame.data(), frame.size());
    // The expected answer is made from pieces[0], so the test stops here if the good device did
    // not send exactly one piece.
    ASSERT_EQ(goodReply.pieces.size(), 1u);
    const BusReply reply = faulty.Handle(frame.data(), frame.size());
    EXPECT_EQ(reply.pieces, c.expect(goodReply.pieces[0].bytes));
}

// Requests fall into three kinds: the number read at 1000, the status read at 1150, and the
// writes. An exception set for one kind leaves the others alone, which the "Spares" cases check.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultMatrix,
    ::testing::Values(
        FaultCase{"ReportsAnotherNumber", [](DeviceFaults& f) { f.reports = 5; }, ReadPdu(1000, 1),
                  [](const Bytes&) { return Whole(MakeFrame(6, ReadAnswer({5}))); }},
        FaultCase{"ExceptionToNumberRequest", [](DeviceFaults& f) { f.numberException = 4; },
                  ReadPdu(1000, 1),
                  [](const Bytes&) {
                      // 0x83 is function 3 with the exception bit set, followed by the configured
                      // code 4. MakeFrame adds a correct CRC, so only the content is at fault.
                      return Whole(MakeFrame(6, {0x83, 4}));
                  }},
        FaultCase{"NumberExceptionSparesStatusRequest",
                  [](DeviceFaults& f) { f.numberException = 4; }, ReadPdu(1150, 11), AsIs},
        FaultCase{"ExceptionToStatusRequest", [](DeviceFaults& f) { f.statusException = 2; },
                  ReadPdu(1150, 11),
                  [](const Bytes&) {
                      return Whole(MakeFrame(6, {0x83, 2}));
                  }},
        FaultCase{"StatusExceptionSparesNumberRequest",
                  [](DeviceFaults& f) { f.statusException = 2; }, ReadPdu(1000, 1), AsIs},
        FaultCase{"ExceptionToWrite", [](DeviceFaults& f) { f.writeException = 4; },
                  WritePdu(1150, {0}),
                  [](const Bytes&) {
                      return Whole(MakeFrame(6, {0x90, 4}));
                  }},
        FaultCase{"ExceptionToEveryWriteFunction", [](DeviceFaults& f) { f.writeException = 4; },
                  Pdu(0x06, 1150, 0),
                  [](const Bytes&) {
                      // The exception carries the function of the request: 0x86 for function 6
                      // here, 0x90 for 16 and 0x8F for 15 in the cases around it.
                      return Whole(MakeFrame(6, {0x86, 4}));
                  }},
        FaultCase{"ExceptionToCoilWrites", [](DeviceFaults& f) { f.writeException = 4; },
                  WriteCoilsPdu(0, 3, {0x05}),
                  [](const Bytes&) {
                      return Whole(MakeFrame(6, {0x8F, 4}));
                  }},
        FaultCase{"CrcMismatch", [](DeviceFaults& f) { f.badCrc = true; }, ReadPdu(1000, 1),
                  [](const Bytes& good) {
                      Bytes bad = good;
                      // Flipping all bits of both CRC bytes ensures that neither matches, while
                      // the rest of the frame stays as it was.
                      bad[bad.size() - 2] ^= 0xFF;
                      bad[bad.size() - 1] ^= 0xFF;
                      return Whole(bad);
                  }},
        FaultCase{"AnswerFromOtherSlave", [](DeviceFaults& f) { f.wrongAddress = 7; },
                  ReadPdu(1000, 1),
                  [](const Bytes&) { return Whole(MakeFrame(7, ReadAnswer({6}))); }},
        FaultCase{"TooShort", [](DeviceFaults& f) { f.truncateTo = 4; }, ReadPdu(1000, 1),
                  [](const Bytes& good) { return Whole(Bytes(good.begin(), good.begin() + 4)); }},
        FaultCase{"TooSlow", [](DeviceFaults& f) { f.delayMs = 700; }, ReadPdu(1000, 1),
                  [](const Bytes& good) {
                      // The bytes are those of the good answer; only the delay of the piece
                      // changes.
                      return Pieces{{700, good}};
                  }},
        FaultCase{"SplitByAGap", [](DeviceFaults& f) { f.splitGapMs = 30; }, ReadPdu(1000, 1),
                  [](const Bytes& good) {
                      // The first piece holds address, function and byte count. The data and the
                      // CRC follow as a second piece, 30 ms later.
                      return Pieces{{0, Bytes(good.begin(), good.begin() + 3)},
                                    {30, Bytes(good.begin() + 3, good.end())}};
                  }},
        FaultCase{"NoiseBeforeTheAnswer",
                  [](DeviceFaults& f) {
                      f.noise = {0x00, 0xFF};
                  },
                  ReadPdu(1000, 1),
                  [](const Bytes& good) {
                      // The noise shares a piece with the answer, so no gap separates it from the
                      // address byte.
                      return Whole(Concat({0x00, 0xFF}, good));
                  }},
        FaultCase{"AnswerFaultsOnlyOnTheChosenRequests",
                  [](DeviceFaults& f) {
                      f.badCrc = true;
                      // Limits badCrc to status requests; the request below reads the number, so
                      // its CRC stays correct.
                      f.answerFaultsOn = kStatusRequest;
                  },
                  ReadPdu(1000, 1), AsIs},
        FaultCase{"AnswerFaultsOnWritesHitEveryWriteFunction",
                  [](DeviceFaults& f) {
                      f.truncateTo = 3;
                      // Covers all write functions, not just 16: the case sends function 5, whose
                      // echo of 8 bytes is cut to the first 3.
                      f.answerFaultsOn = kWriteRequest;
                  },
                  Pdu(0x05, 1, 0xFF00),
                  [](const Bytes& good) { return Whole(Bytes(good.begin(), good.begin() + 3)); }},
        FaultCase{"AnswerFaultsHitExceptionAnswersToo",
                  [](DeviceFaults& f) {
                      // The two faults act in turn: the exception replaces the answer, giving 6,
                      // 0x83, 4 and two CRC bytes, and the cut to 3 then removes the CRC.
                      f.statusException = 4;
                      f.truncateTo = 3;
                  },
                  ReadPdu(1150, 11),
                  [](const Bytes&) {
                      return Whole(Bytes{6, 0x83, 4});
                  }}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(Faults, RefusedWriteIsNotCarriedOut) {
    BusConfig config;
    DeviceConfig device;
    device.name = "6";
    device.address = device.factoryAddress = 6;
    device.coils = {{0, 0}};
    device.faults.writeException = 4;
    config.devices.push_back(device);
    DeviceBus bus(config);
    // One request for each of the four write functions. The first two would move the device to
    // address 9, the others would switch on coil 0.
    for (const Bytes& pdu : {WritePdu(1000, {9}), Pdu(0x06, 1000, 9), Pdu(0x05, 0, 0xFF00),
                             WriteCoilsPdu(0, 1, {1})}) {
        const Bytes frame = MakeFrame(6, pdu);
        // The replies are ignored, since the matrix above checks them; what counts here is the
        // state left behind.
        bus.Handle(frame.data(), frame.size());
    }
    EXPECT_EQ(bus.Snapshot().at(0).Address(), 6);
    EXPECT_EQ(bus.Snapshot().at(0).Read(SimTable::stCoils, 0), 0);
}

TEST(Faults, ReportedNumberSurvivesAnAddressChange) {
    BusConfig config;
    DeviceConfig device;
    device.name = "2";
    device.address = device.factoryAddress = 2;
    // The number the device reports is set apart from the address it listens to, so it should stay
    // 5 wherever the device moves.
    device.faults.reports = 5;
    config.devices.push_back(device);
    DeviceBus bus(config);
    const Bytes change = MakeFrame(2, WritePdu(1000, {8}));
    bus.Handle(change.data(), change.size());
    // The read goes to the new address 8, so an answer also shows that the change was carried out.
    const Bytes read = MakeFrame(8, ReadPdu(1000, 1));
    const BusReply reply = bus.Handle(read.data(), read.size());
    ASSERT_EQ(reply.pieces.size(), 1u);
    // The frame comes from 8 while the register in it says 5.
    EXPECT_EQ(reply.pieces[0].bytes, MakeFrame(8, ReadAnswer({5})));
}

}  // namespace
