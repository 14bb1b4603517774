// FrameSplitter: cuts the bytes a listener reads from a line into Modbus RTU
// frames by the silence between them.
//
// On an RTU line a frame ends when the line has been silent for 3.5
// character times (t3.5). A listener cannot see single bytes arrive: it reads
// whatever has come since its last read and knows only when it read it. So
// every read is fed with the moment it was made, and its bytes count as one
// burst at that moment. A burst that follows the previous one after less
// than the silence joins its frame; one that follows after the silence or
// more begins a new frame, and the frame before it is complete. Idle says
// that a read at that moment found nothing: a frame whose silence has passed
// by then is complete. Flush ends the open frame whatever its silence (the
// listener stops).
//
// How close the cut comes to the true silence depends on how often the
// listener reads; LineMonitor.h says how it reads. The splitter itself only
// compares the moments it is given, so tests feed it tables. Where the
// moments cannot tell two frames apart (a master that sends its next request
// just t3.5 after an answer, a listener that woke a little late), the bytes
// can: a frame that is no whole frame (WholeFrame: a bad CRC, or a good one
// over a length its function cannot have, which frames run together can
// match by chance) but begins with a whole frame with a good one
// (LeadingFrameSize) is cut after it, one whose bytes from some point on
// are whole frames (WholeFrames) is cut before that point, so that a
// fragment does not swallow the frames after it; a piece after a cut starts
// at the read that brought its first byte. The other way round, a frame
// that a pause of the silence or more parted (a byte the sender wrote late,
// an adapter that hands bytes on in packets) comes out as fragments: a piece
// that fails its CRC is held back until the next frame ends, and when the
// two together begin with a whole frame they are joined into one, which
// says how long the pause inside was; a piece too short to be a frame joins
// the held one and waits on with it (a frame parted twice). A piece held back comes out as it is
// once a read finds the line silent for kHoldFragment after it, or at Flush.
// A stream
// without any silence (noise, a line at the wrong baud rate, a gateway that
// sends on and on) is cut every kMaxLineFrame bytes, so that what one frame
// holds stays bounded, and what of it is no whole frame comes out in pieces
// of at most kMaxFrameSize bytes (256), each a damaged frame: no frame is
// ever longer than an RTU frame can be. No failure modes: every call
// succeeds.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The longest RTU frame is 256 bytes (address + 253 PDU bytes + CRC); room
// for a few of them merged by too short a silence, then a cut.
inline constexpr size_t kMaxLineFrame = 4 * 256;

// One frame as the line carried it. Times are offsets on the listener's
// monotonic clock.
struct LineFrame {
    std::vector<uint8_t> bytes;
    std::chrono::microseconds start{0};  // the read that brought its first byte
    std::chrono::microseconds end{0};    // the read that brought its last byte
    // Silence between the previous frame's last read and this one's first;
    // none for the first frame. Zero after a cut at kMaxLineFrame or within
    // one read.
    std::optional<std::chrono::microseconds> gap;
    // The reads that brought its bytes: where each one's bytes begin in
    // `bytes`, and when it was made.
    std::vector<std::pair<size_t, std::chrono::microseconds>> reads;
    // The longest pause inside a frame joined from pieces; zero for a frame
    // that came whole.
    std::chrono::microseconds pause{0};
};

// How long a piece that fails its CRC waits for the rest of its frame.
inline constexpr std::chrono::microseconds kHoldFragment{20000};
// Longer than this a piece is no part of an RTU frame (256 bytes at most).
inline constexpr size_t kMaxFragment = 255;

// The silence that ends a frame on a line with these settings (the fields
// of LinkSettings): `t35` ms when above 0; otherwise FrameSilenceMs for the
// line's character (a start bit, `bytesize` data bits, a parity bit unless
// `parity` is 0, and one, one and a half or two stop bits for `stopbit` 0,
// 1 or 2) rounded up to whole µs. A byte size outside 5..8 counts as 8.
std::chrono::microseconds LineSilence(int32_t t35, int32_t baudrate, int32_t bytesize,
                                      int32_t parity, int32_t stopbit);

class FrameSplitter {
public:
    // `silence`: the gap that ends a frame; below 1 µs counts as 1 µs.
    explicit FrameSplitter(std::chrono::microseconds silence);

    // `size` bytes read at `at` (no earlier than the moment of the previous
    // call). Appends to `done` every frame they complete: the open frame when
    // `at` is the silence or more after its last read, and the pieces of a
    // stream cut at kMaxLineFrame. An empty read is Idle.
    void Feed(std::chrono::microseconds at, const uint8_t* bytes, size_t size,
              std::vector<LineFrame>& done);

    // A read at `at` found nothing: appends the open frame to `done` when its
    // silence has passed by then, and a piece held back when kHoldFragment
    // has passed since it.
    void Idle(std::chrono::microseconds at, std::vector<LineFrame>& done);

    // Appends the open frame and a piece held back, if any, to `done`.
    void Flush(std::vector<LineFrame>& done);

    bool FrameOpen() const { return !open_.bytes.empty(); }
    // While a frame is open: the moment its silence is over (its last read
    // plus the silence); before it a read that finds bytes extends it.
    std::chrono::microseconds SilenceEnds() const { return open_.end + silence_; }
    std::chrono::microseconds Silence() const { return silence_; }

private:
    void Close(std::vector<LineFrame>& done);

    std::chrono::microseconds silence_;
    LineFrame open_;
    std::optional<LineFrame> held_;  // a piece that failed its CRC
    // Last read of the frame closed before, for the next one's gap.
    std::optional<std::chrono::microseconds> previousEnd_;
};
