// The frame splitter fed tables of reads: silences just under and just over
// t3.5, frames too close for the moments that their bytes tell apart, idle
// reads that end a frame, gaps measured between frames, a stream without
// silence; and the silence a line's settings give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modbus/FrameSplitter.h"
#include "modbus/Modbusframe.h"

namespace {

using std::chrono::microseconds;
using Bytes = std::vector<uint8_t>;

constexpr microseconds kSilence{1750};  // any line above 19200 bit/s

// One read: its moment and what it brought (nothing: an idle read).
struct Read {
    int64_t atUs;
    Bytes bytes;
};

// A frame expected out, and how many reads had been fed when it came out
// (0: only at the final Flush).
struct Out {
    Bytes bytes;
    int64_t startUs;
    int64_t gapUs;  // -1: none (the first frame)
    size_t afterReads;
    int64_t pauseUs = 0;  // inside a frame joined from pieces
};

struct SplitCase {
    const char* name;
    std::vector<Read> reads;
    std::vector<Out> frames;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Splitting : public testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, CutsAtTheSilence) {
    const SplitCase& c = GetParam();
    FrameSplitter splitter(kSilence);
    std::vector<LineFrame> done;
    std::vector<size_t> cameAfter;
    for (size_t i = 0; i < c.reads.size(); ++i) {
        const Read& read = c.reads[i];
        splitter.Feed(microseconds(read.atUs), read.bytes.data(), read.bytes.size(), done);
        cameAfter.resize(done.size(), i + 1);
    }
    splitter.Flush(done);
    cameAfter.resize(done.size(), 0);

    ASSERT_EQ(done.size(), c.frames.size());
    for (size_t i = 0; i < done.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i + 1));
        EXPECT_EQ(done[i].bytes, c.frames[i].bytes);
        EXPECT_EQ(done[i].start.count(), c.frames[i].startUs);
        EXPECT_EQ(done[i].gap ? done[i].gap->count() : -1, c.frames[i].gapUs);
        EXPECT_EQ(cameAfter[i], c.frames[i].afterReads);
        EXPECT_EQ(done[i].pause.count(), c.frames[i].pauseUs);
    }
    EXPECT_FALSE(splitter.FrameOpen());
}

const Bytes kRequest = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7A};
const Bytes kAnswer = {0x01, 0x03, 0x02, 0x00, 0x01, 0x79, 0x84};
const Bytes kDamaged = {0x01, 0x03, 0x03, 0xE8, 0x00, 0x01, 0x04, 0x7B};  // CRC off by one bit

Bytes Joined(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Reads, Splitting,
    testing::Values(
        SplitCase{"LessThanTheSilenceMergesWhatTheBytesCannotSplit",
                  {{0, kDamaged}, {1749, Bytes(kAnswer.begin(), kAnswer.begin() + 4)}},
                  {{Joined(kDamaged, Bytes(kAnswer.begin(), kAnswer.begin() + 4)), 0, -1, 0}}},
        // Whole frames with good CRCs inside a merged one are cut out, each
        // from the read that brought its first byte.
        SplitCase{"LessThanTheSilenceTheBytesTellApart",
                  {{0, kRequest}, {1749, kAnswer}},
                  {{kRequest, 0, -1, 0}, {kAnswer, 1749, 1749, 0}}},
        SplitCase{"OneReadWithTwoFramesAndAHalf",
                  {{0, Joined(Joined(kAnswer, kRequest), {0x01, 0x03})},
                   {900, {0x02, 0x00, 0x01, 0x79, 0x84}}},
                  {{kAnswer, 0, -1, 0}, {kRequest, 0, 0, 0}, {kAnswer, 0, 0, 0}}},
        // A fragment does not take the frames after it along.
        SplitCase{"FragmentBeforeWholeFrames",
                  {{0, Joined({0x79, 0x84}, Joined(kRequest, kAnswer))}},
                  {{{0x79, 0x84}, 0, -1, 0}, {kRequest, 0, 0, 0}, {kAnswer, 0, 0, 0}}},
        // An answer a pause parted after its first byte is one frame
        // again once its rest has come, and says how long the pause was.
        SplitCase{
            "PiecesOfAFrameAPausePartedAreJoined",
            {{0, kRequest},
             {4000, {0x01}},
             {6500, Bytes(kAnswer.begin() + 1, kAnswer.end())},
             {20000, kRequest}},
            {{kRequest, 0, -1, 2}, {kAnswer, 4000, 4000, 4, 2500}, {kRequest, 20000, 13500, 0}}},
        // A piece that no rest makes whole comes out as it is, once the
        // line has been silent long enough after it or the next frame
        // shows it is no part of it.
        SplitCase{
            "FragmentsNoRestCompletesComeOut",
            {{0, {0x01, 0x03}},
             {1750, {}},
             {19999, {}},
             {20000, {}},
             {30000, {0x04}},
             {33000, kRequest}},
            {{{0x01, 0x03}, 0, -1, 4}, {{0x04}, 30000, 30000, 0}, {kRequest, 33000, 3000, 0}}},
        SplitCase{"TheSilenceItselfSplits",
                  {{0, kRequest}, {1750, kAnswer}},
                  {{kRequest, 0, -1, 2}, {kAnswer, 1750, 1750, 0}}},
        SplitCase{"JustOverSplits",
                  {{100, kRequest}, {1851, kAnswer}},
                  {{kRequest, 100, -1, 2}, {kAnswer, 1851, 1751, 0}}},
        // Bytes trickling in keep the frame open, each read moving its end;
        // the gap counts from the last of them.
        SplitCase{"TrickleKeepsTheFrameOpen",
                  {{0, {0x01, 0x03}},
                   {1500, {0x02}},
                   {3000, {0x00, 0x01}},
                   {4400, {0x79, 0x84}},
                   {8000, kRequest}},
                  {{kAnswer, 0, -1, 5}, {kRequest, 8000, 3600, 0}}},
        // A read that finds nothing ends the frame only once the silence has
        // passed since its last bytes.
        SplitCase{"IdleReadEndsTheFrameAfterTheSilence",
                  {{0, kRequest}, {1000, {}}, {1749, {}}, {1750, {}}, {5000, kAnswer}},
                  {{kRequest, 0, -1, 4}, {kAnswer, 5000, 5000, 0}}},
        SplitCase{"IdleReadsWithoutAFrameDoNothing", {{0, {}}, {90000, {}}}, {}},
        // Noise without any silence is cut at the bound, into pieces no
        // longer than a frame can be; a piece after a cut follows with no
        // gap.
        SplitCase{"StreamWithoutSilenceIsCut",
                  {{0, Bytes(kMaxLineFrame + 10, 0xFF)}},
                  {{Bytes(kMaxFrameSize, 0xFF), 0, -1, 1},
                   {Bytes(kMaxFrameSize, 0xFF), 0, 0, 1},
                   {Bytes(kMaxFrameSize, 0xFF), 0, 0, 1},
                   {Bytes(kMaxFrameSize, 0xFF), 0, 0, 1},
                   {Bytes(10, 0xFF), 0, 0, 0}}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// Frames run together whose CRC as a whole checks by chance (a repeated
// poll can do that every time): the length shows they are no one frame, and
// they are cut all the same.
TEST(FrameSplitter, FramesRunTogetherWithAChanceGoodCrcAreCut) {
    Bytes run = Joined(kAnswer, kRequest);
    const uint16_t crc = Crc16(run.data(), static_cast<uint32_t>(run.size()));
    const Bytes tail = {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
    run = Joined(run, tail);
    ASSERT_EQ(Crc16(run.data(), static_cast<uint32_t>(run.size())), 0);
    FrameSplitter splitter(kSilence);
    std::vector<LineFrame> done;
    splitter.Feed(microseconds(0), run.data(), run.size(), done);
    splitter.Flush(done);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].bytes, kAnswer);
    EXPECT_EQ(done[1].bytes, kRequest);
    EXPECT_EQ(done[2].bytes, tail);
}

// A frame parted twice, its middle piece too short to be a frame, is one
// frame again once its last piece has come.
TEST(FrameSplitter, FramePartedTwiceIsJoinedAgain) {
    FrameSplitter splitter(kSilence);
    std::vector<LineFrame> done;
    const Bytes first(kAnswer.begin(), kAnswer.begin() + 1);
    const Bytes middle(kAnswer.begin() + 1, kAnswer.begin() + 3);
    const Bytes last(kAnswer.begin() + 3, kAnswer.end());
    splitter.Feed(microseconds(0), first.data(), first.size(), done);
    splitter.Feed(microseconds(2500), middle.data(), middle.size(), done);
    splitter.Feed(microseconds(6000), last.data(), last.size(), done);
    splitter.Flush(done);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].bytes, kAnswer);
    EXPECT_EQ(done[0].start, microseconds(0));
    EXPECT_EQ(done[0].pause, microseconds(3500));
}

TEST(FrameSplitter, SilenceEndsWhereTheNextReadWouldSplit) {
    FrameSplitter splitter(kSilence);
    std::vector<LineFrame> done;
    splitter.Feed(microseconds(400), kRequest.data(), kRequest.size(), done);
    ASSERT_TRUE(splitter.FrameOpen());
    EXPECT_EQ(splitter.SilenceEnds(), microseconds(400) + kSilence);
    splitter.Idle(splitter.SilenceEnds() - microseconds(1), done);
    EXPECT_TRUE(done.empty());
    splitter.Idle(splitter.SilenceEnds(), done);
    EXPECT_EQ(done.size(), 1u);
}

struct SilenceCase {
    int32_t t35, baudrate, bytesize, parity, stopbit;
    int64_t us;
};

TEST(LineSilence, FromTheSettings) {
    const SilenceCase cases[] = {
        {5, 9600, 8, 0, 0, 5000},                           // t35 set: it wins
        {0, 9600, 8, 0, 0, 3646},                           // 3.5 × 10 bits / 9600, rounded up
        {0, 9600, 8, 2, 0, 4011},                           // 8E1: 11 bits
        {0, 9600, 8, 1, 2, 4375},                           // 8O2: 12 bits
        {0, 1200, 7, 0, 2, 29167},                          // 7N2: 10 bits
        {0, 19200, 8, 0, 0, 1823},                          // 19200 still by the character time
        {0, 19201, 8, 0, 0, 1750},                          // above it the fixed 1.75 ms
        {0, 115200, 8, 2, 0, 1750}, {0, 0, 8, 0, 0, 1750},  // a rate no line has
        {0, 9600, 9, 0, 0, 3646},                           // a byte size no line has counts as 8
        {-1, 9600, 8, 0, 0, 3646},                          // t35 below 0 is not set
    };
    for (const SilenceCase& c : cases) {
        EXPECT_EQ(LineSilence(c.t35, c.baudrate, c.bytesize, c.parity, c.stopbit).count(), c.us)
            << c.t35 << " " << c.baudrate << " " << c.bytesize << c.parity << c.stopbit;
    }
}

}  // namespace
