#include "modbus/FrameSplitter.h"

#include <algorithm>

namespace {

using std::chrono::microseconds;

// Above this rate the character time no longer sets the silence: the guide
// fixes it at 1750 µs, so that fast lines need no sub-millisecond timers.
constexpr int32_t kFixedSilenceAbove = 19200;
constexpr microseconds kFixedSilence{1750};

}  // namespace

microseconds LineSilence(int32_t t35, int32_t baudrate, int32_t bytesize, int32_t parity,
                         int32_t stopbit) {
    if (t35 > 0) return std::chrono::milliseconds(t35);
    if (baudrate <= 0 || baudrate > kFixedSilenceAbove) return kFixedSilence;
    const double dataBits = bytesize >= 5 && bytesize <= 8 ? bytesize : 8;
    const double parityBits = parity != 0 ? 1 : 0;
    const double stopBits = stopbit == 1 ? 1.5 : stopbit == 2 ? 2 : 1;
    const double bitsPerCharacter = 1 + dataBits + parityBits + stopBits;
    // 3.5 characters, in µs; rounded up so that the silence is never short.
    const double us = 3.5 * bitsPerCharacter * 1e6 / baudrate;
    return microseconds(static_cast<int64_t>(us + 0.999));
}

FrameSplitter::FrameSplitter(microseconds silence) : silence_(std::max(silence, microseconds(1))) {}

void FrameSplitter::Feed(microseconds at, const uint8_t* bytes, size_t size,
                         std::vector<LineFrame>& done) {
    if (size == 0) {
        Idle(at, done);
        return;
    }
    if (FrameOpen() && at - open_.end >= silence_) Close(done);
    while (size > 0) {
        if (!FrameOpen()) {
            open_.start = at;
            if (previousEnd_) open_.gap = at - *previousEnd_;
        }
        const size_t room = kMaxLineFrame - open_.bytes.size();
        const size_t taken = std::min(size, room);
        open_.bytes.insert(open_.bytes.end(), bytes, bytes + taken);
        open_.end = at;
        bytes += taken;
        size -= taken;
        if (open_.bytes.size() == kMaxLineFrame) Close(done);
    }
}

void FrameSplitter::Idle(microseconds at, std::vector<LineFrame>& done) {
    if (FrameOpen() && at - open_.end >= silence_) Close(done);
}

void FrameSplitter::Flush(std::vector<LineFrame>& done) {
    if (FrameOpen()) Close(done);
}

void FrameSplitter::Close(std::vector<LineFrame>& done) {
    previousEnd_ = open_.end;
    done.push_back(std::move(open_));
    open_ = LineFrame{};
}
