#include "modbus/FrameSplitter.h"

#include <algorithm>

#include "modbus/FrameDecoder.h"
#include "modbus/FrameSilence.h"
#include "modbus/Modbusframe.h"

namespace {

using std::chrono::microseconds;

// Cuts the first `size` bytes off `frame` as a frame of their own; `frame`
// keeps the rest, from the read that brought its first byte.
LineFrame CutHead(LineFrame& frame, size_t size) {
    LineFrame head;
    head.bytes.assign(frame.bytes.begin(), frame.bytes.begin() + static_cast<ptrdiff_t>(size));
    head.start = frame.start;
    head.gap = frame.gap;
    // A pause that joined pieces lies in the first frame of them.
    head.pause = frame.pause;
    frame.pause = microseconds(0);
    std::vector<std::pair<size_t, microseconds>> rest;
    for (const auto& read : frame.reads) {
        if (read.first < size) {
            head.reads.push_back(read);
        } else {
            rest.emplace_back(read.first - size, read.second);
        }
    }
    head.end = head.reads.empty() ? frame.start : head.reads.back().second;
    // The read that brought the last byte of the head brought the first of
    // the rest too, unless a read begins right at the cut.
    if (rest.empty() || rest.front().first != 0) rest.insert(rest.begin(), {0, head.end});
    frame.bytes.erase(frame.bytes.begin(), frame.bytes.begin() + static_cast<ptrdiff_t>(size));
    frame.reads = std::move(rest);
    frame.start = frame.reads.front().second;
    frame.gap = frame.start - head.end;
    return head;
}

bool CrcGood(const std::vector<uint8_t>& bytes) {
    return Crc16(bytes.data(), static_cast<uint32_t>(bytes.size())) == 0;
}

// `piece` after `held`: one frame, from held's start, with the pause between
// them.
LineFrame Joined(LineFrame held, LineFrame piece) {
    const size_t offset = held.bytes.size();
    held.bytes.insert(held.bytes.end(), piece.bytes.begin(), piece.bytes.end());
    for (const auto& read : piece.reads) held.reads.emplace_back(offset + read.first, read.second);
    held.pause = std::max({held.pause, piece.pause, piece.start - held.end});
    held.end = piece.end;
    return held;
}

}  // namespace

microseconds LineSilence(int32_t t35, int32_t baudrate, int32_t bytesize, int32_t parity,
                         int32_t stopbit) {
    if (t35 > 0) return std::chrono::milliseconds(t35);
    const double dataBits = bytesize >= 5 && bytesize <= 8 ? bytesize : 8;
    const double parityBits = parity != 0 ? 1 : 0;
    const double stopBits = stopbit == 1 ? 1.5 : stopbit == 2 ? 2 : 1;
    const double bitsPerCharacter = 1 + dataBits + parityBits + stopBits;
    // In µs, rounded up so that the silence is never short.
    const double us = FrameSilenceMs(bitsPerCharacter, baudrate) * 1000.0;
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
        open_.reads.emplace_back(open_.bytes.size(), at);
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
    if (held_ && !FrameOpen() && at - held_->end >= kHoldFragment) {
        done.push_back(std::move(*held_));
        held_.reset();
    }
}

void FrameSplitter::Flush(std::vector<LineFrame>& done) {
    if (FrameOpen()) Close(done);
    if (held_) {
        done.push_back(std::move(*held_));
        held_.reset();
    }
}

void FrameSplitter::Close(std::vector<LineFrame>& done) {
    previousEnd_ = open_.end;
    LineFrame frame = std::move(open_);
    open_ = LineFrame{};
    if (held_) {
        std::vector<uint8_t> both = held_->bytes;
        both.insert(both.end(), frame.bytes.begin(), frame.bytes.end());
        if (WholeFrames(both.data(), both.size()) ||
            LeadingFrameSize(both.data(), both.size()) > held_->bytes.size()) {
            frame = Joined(std::move(*held_), std::move(frame));
        } else if (frame.bytes.size() < kMinFrameSize && !CrcGood(both) &&
                   both.size() <= kMaxFragment) {
            // A piece too short to be a frame of its own: a frame parted
            // twice, the rest may still come.
            held_ = Joined(std::move(*held_), std::move(frame));
            return;
        } else {
            done.push_back(std::move(*held_));
        }
        held_.reset();
    }
    // A good CRC over a length the function cannot have is frames run
    // together whose CRC matched by chance; they are cut as well.
    while (!WholeFrame(frame.bytes.data(), frame.bytes.size())) {
        const uint8_t* bytes = frame.bytes.data();
        const size_t size = frame.bytes.size();
        size_t head = LeadingFrameSize(bytes, size);
        // No whole frame at the start: a fragment (an answer cut by a pause,
        // noise) may stand before whole ones, which begin where the rest
        // parses whole.
        for (size_t at = 1; head == 0 && at + kMinFrameSize <= size; ++at) {
            if (WholeFrames(bytes + at, size - at)) head = at;
        }
        if (head == 0) break;
        done.push_back(CutHead(frame, head));
    }
    // Longer than any RTU frame: damaged, handed on in frame-sized pieces.
    while (frame.bytes.size() > kMaxFrameSize) done.push_back(CutHead(frame, kMaxFrameSize));
    if (!CrcGood(frame.bytes) && frame.bytes.size() <= kMaxFragment) {
        held_ = std::move(frame);
        return;
    }
    done.push_back(std::move(frame));
}
