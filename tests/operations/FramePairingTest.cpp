// Roles and counts of the frames a listener sees, from tables of frames in
// line order: a read and its answer, a write and its echo answer, an
// exception, an answer with no request before it, a request nobody answers,
// garbage, a bad CRC, frames run together, a broadcast.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Frames.h"
#include "operations/FramePairing.h"

namespace {

Bytes Read(uint8_t slave, uint16_t first, uint16_t count) {
    return WithCrc({slave, 0x03, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
                    static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}

Bytes ReadAnswer(uint8_t slave, const std::vector<uint16_t>& values) {
    Bytes pdu = {slave, 0x03, static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) {
        pdu.push_back(static_cast<uint8_t>(v >> 8));
        pdu.push_back(static_cast<uint8_t>(v));
    }
    return WithCrc(pdu);
}

Bytes Write(uint8_t slave, uint16_t first, uint16_t value) {
    return WithCrc({slave, 0x10, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
                    0x00, 0x01, 0x02, static_cast<uint8_t>(value >> 8),
                    static_cast<uint8_t>(value)});
}

Bytes WriteAnswer(uint8_t slave, uint16_t first) {
    return WithCrc(
        {slave, 0x10, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first), 0x00, 0x01});
}

Bytes Exception(uint8_t slave, uint8_t function, uint8_t code) {
    return WithCrc({slave, static_cast<uint8_t>(function | 0x80), code});
}

Bytes BadCrc(Bytes frame) {
    frame.back() ^= 0x55;
    return frame;
}

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A frame in, and what it must come out as.
struct Step {
    Bytes bytes;
    MonitorRole role;
    uint64_t answers;  // the number of the request it answers, 0: none
};

struct PairCase {
    const char* name;
    std::vector<Step> steps;
    uint64_t unanswered;  // after Finish
    uint64_t unsolicited;
    uint64_t unknown;
};

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class Pairing : public testing::TestWithParam<PairCase> {};

TEST_P(Pairing, GivesEveryFrameItsRole) {
    const PairCase& c = GetParam();
    FramePairing pairing;
    for (size_t i = 0; i < c.steps.size(); ++i) {
        LineFrame line;
        line.bytes = c.steps[i].bytes;
        const MonitorFrame frame = pairing.Add(line);
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(frame.number, i + 1);
        EXPECT_EQ(frame.role, c.steps[i].role);
        EXPECT_EQ(frame.answers, c.steps[i].answers);
        EXPECT_EQ(frame.bytes, c.steps[i].bytes);
    }
    pairing.Finish();
    EXPECT_EQ(pairing.Summary().frames, c.steps.size());
    EXPECT_EQ(pairing.Summary().unanswered, c.unanswered);
    EXPECT_EQ(pairing.Summary().unsolicited, c.unsolicited);
    EXPECT_EQ(pairing.Summary().unknown, c.unknown);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, Pairing,
    testing::Values(
        PairCase{"ReadAndItsAnswer",
                 {{Read(1, 1000, 2), mrRequest, 0}, {ReadAnswer(1, {1, 2}), mrAnswer, 1}},
                 0,
                 0,
                 0},
        PairCase{"WriteAndItsEchoAnswer",
                 {{Write(3, 1000, 7), mrRequest, 0}, {WriteAnswer(3, 1000), mrAnswer, 1}},
                 0,
                 0,
                 0},
        PairCase{"ExceptionAnswers",
                 {{Read(4, 1000, 1), mrRequest, 0}, {Exception(4, 0x03, 2), mrAnswer, 1}},
                 0,
                 0,
                 0},
        PairCase{"AnswerWithNoRequestBeforeIt", {{ReadAnswer(1, {1}), mrAnswer, 0}}, 0, 1, 0},
        // A retry after a time-out is another request: the first went unanswered.
        PairCase{"RequestWithoutAnswer",
                 {{Read(5, 1000, 1), mrRequest, 0},
                  {Read(5, 1000, 1), mrRequest, 0},
                  {ReadAnswer(5, {5}), mrAnswer, 2}},
                 1,
                 0,
                 0},
        PairCase{"RequestLeftWaitingAtTheEnd", {{Read(5, 1000, 1), mrRequest, 0}}, 1, 0, 0},
        // Another slave's answer, one of the wrong length or of another
        // function does not answer; the request keeps waiting for its own.
        PairCase{"OnlyTheMatchingAnswerPairs",
                 {{Read(1, 1000, 2), mrRequest, 0},
                  {ReadAnswer(2, {1, 2}), mrAnswer, 0},
                  {ReadAnswer(1, {1}), mrAnswer, 0},
                  {Exception(1, 0x10, 2), mrAnswer, 0},
                  {ReadAnswer(1, {1, 2}), mrAnswer, 1}},
                 0,
                 3,
                 0},
        // A bad CRC does not decide the role when the lengths agree.
        PairCase{"AnswerWithABadCrcStillAnswers",
                 {{Read(6, 1000, 1), mrRequest, 0}, {BadCrc(ReadAnswer(6, {6})), mrAnswer, 1}},
                 0,
                 0,
                 0},
        PairCase{"GarbageHasNoRole",
                 {{Read(1, 1000, 1), mrRequest, 0},
                  {{0xFF, 0x00, 0x13}, mrUnknown, 0},
                  {{0x3C, 0x41, 0x9A, 0x07, 0x11, 0xE2}, mrUnknown, 0},
                  {ReadAnswer(1, {1}), mrAnswer, 1}},
                 0,
                 0,
                 2},
        // Less than t3.5 between a request and its answer: one frame, no role.
        PairCase{"FramesRunTogether",
                 {{Joined(Read(1, 1000, 1), ReadAnswer(1, {1})), mrUnknown, 0}},
                 0,
                 0,
                 1},
        PairCase{"BroadcastWaitsForNoAnswer", {{Write(0, 1000, 9), mrRequest, 0}}, 0, 0, 0},
        // Functions the program does not speak pair by slave and function.
        PairCase{"OtherFunctionPairsBySlaveAndFunction",
                 {{WithCrc({2, 0x06, 0x00, 0x0A, 0x00, 0x01}), mrRequest, 0},
                  {WithCrc({2, 0x06, 0x00, 0x0A, 0x00, 0x01}), mrAnswer, 1}},
                 0,
                 0,
                 0},
        // A read of another function answers with 5 + its byte count bytes: a
        // master repeating its request to a silent device is no answer.
        PairCase{"RepeatedReadOfOtherFunctionIsNoAnswer",
                 {{WithCrc({3, 0x04, 0x00, 0x00, 0x00, 0x01}), mrRequest, 0},
                  {WithCrc({3, 0x04, 0x00, 0x00, 0x00, 0x01}), mrRequest, 0},
                  {WithCrc({3, 0x04, 0x02, 0x00, 0x07}), mrAnswer, 2}},
                 1,
                 0,
                 0}),
    [](const testing::TestParamInfo<PairCase>& info) { return info.param.name; });

TEST(FramePairing, CountsPerAddress) {
    FramePairing pairing;
    const Bytes frames[] = {Read(1, 1000, 1),      ReadAnswer(1, {1}), Read(4, 1000, 1),
                            Exception(4, 0x03, 2), Read(6, 1150, 1),   BadCrc(ReadAnswer(6, {0})),
                            Read(9, 1000, 1),      Write(1, 1150, 0),  WriteAnswer(1, 1150),
                            ReadAnswer(7, {7}),    {0x01, 0x02}};
    for (const Bytes& bytes : frames) pairing.Add(LineFrame{bytes, {}, {}, {}, {}});
    pairing.Finish();

    const MonitorSummary& s = pairing.Summary();
    EXPECT_EQ(s.frames, 11u);
    EXPECT_EQ(s.crcErrors, 1u);
    EXPECT_EQ(s.requests, 5u);
    EXPECT_EQ(s.answers, 4u);
    EXPECT_EQ(s.unanswered, 1u);
    EXPECT_EQ(s.unsolicited, 1u);
    EXPECT_EQ(s.unknown, 1u);
    const std::map<uint8_t, AddressCounts> expected = {{1, {2, 2, 0, 0, 0, 0}},
                                                       {4, {1, 1, 1, 0, 0, 0}},
                                                       {6, {1, 1, 0, 0, 0, 1}},
                                                       {7, {0, 0, 0, 0, 1, 0}},
                                                       {9, {1, 0, 0, 1, 0, 0}}};
    EXPECT_EQ(s.addresses, expected);
}

}  // namespace
