#include "modbus/MasterWaits.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "modbus/AnswerSize.h"
#include "modbus/ModbusMaster.h"
#include "modbus/Modbusframe.h"

namespace MasterWaits {

namespace {

// Longest sleep between two passes of the answer wait. Short enough that the
// time-out is seen within a few milliseconds of expiring, long enough that an
// idle wait costs next to no CPU.
constexpr uint32_t kWaitSliceMs = 5;

// Bits on the wire per character at most: start, 8 data, parity, 2 stop.
constexpr int64_t kMaxBitsPerCharacter = 1 + 8 + 1 + 2;
// How long the line may take beyond the frame's own time on the wire before
// the frame counts as stuck (hardware flow control holding CTS down, a
// stalled adapter).
constexpr std::chrono::milliseconds kSendSlack{1000};

// Whole milliseconds, rounded up, that a sleep until `left` has passed takes,
// between 1 and kWaitSliceMs.
int SliceFor(Clock::duration left) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 1, kWaitSliceMs));
}

// Whether `count` bytes are one whole frame: its CRC, taken over the frame
// with the CRC bytes, checks to zero.
bool IsWholeFrame(const uint8_t* bytes, uint32_t count) {
    return count >= kMinAnswerSize && Crc16(bytes, count) == 0;
}

// The length a whole answer to `function` has once its first bytes are in
// (WholeAnswerSize); 0 for a frame of another function and while it cannot
// be told yet.
uint32_t WholeAnswerTo(uint8_t function, const uint8_t* received, uint32_t count) {
    if (count < 2) return 0;
    if (received[1] != function && received[1] != (function | 0x80u)) return 0;
    return static_cast<uint32_t>(WholeAnswerSize(received, count));
}

}  // namespace

bool AwaitFrameSent(SerialPort& port, EventPump& pump, size_t frameSize, int32_t baudRate) {
    const int64_t rate = baudRate > 0 ? baudRate : 1;
    const auto onWire = std::chrono::milliseconds(static_cast<int64_t>(frameSize) *
                                                  kMaxBitsPerCharacter * 1000 / rate);
    const auto deadline = Clock::now() + onWire + kSendSlack;
    for (;;) {
        const int pending = port.PendingOutput();
        if (pending == 0) return true;
        if (pending < 0) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        pump.ProcessMessages();
        // The bytes still queued need about this long; never past the deadline.
        const auto needed =
            std::chrono::microseconds(pending * kMaxBitsPerCharacter * 1000000 / rate);
        pump.WaitForActivity(-1, SliceFor(std::min<Clock::duration>(needed, deadline - now)));
    }
}

OpenEnd AwaitOpen(const ModbusMaster& master, SerialPort& port, EventPump& pump, int32_t timeout) {
    const std::chrono::milliseconds limit{static_cast<uint32_t>(timeout)};
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (!port.OpenPending()) return port.IsOpen() ? OpenEnd::Ready : OpenEnd::Failed;
        if (master.StopRequested()) return OpenEnd::Stopped;
        const Clock::time_point now = Clock::now();
        if (now - start >= limit) return OpenEnd::TimedOut;
        pump.ProcessMessages();
        if (master.StopRequested()) continue;
        pump.WaitForActivity(port.WaitHandle(), SliceFor(start + limit - now));
    }
}

size_t LongestAnswer(const uint8_t* pdu, size_t pduLength) {
    if (pduLength >= 5 && pdu[0] == 0x03) {
        const size_t count = (static_cast<size_t>(pdu[3]) << 8) | pdu[4];
        return std::min(RegisterReadAnswerSize(count), kMaxFrameSize);
    }
    if (pduLength >= 1 && pdu[0] == 0x10) return kWriteAnswerSize;
    return kMaxFrameSize;
}

std::chrono::microseconds AnswerBound(int32_t timeout, size_t frameBytes, int32_t baudRate) {
    const int64_t rate = baudRate > 0 ? baudRate : 1;
    const auto onWire = std::chrono::microseconds(static_cast<int64_t>(frameBytes) *
                                                  kMaxBitsPerCharacter * 1000000 / rate);
    return std::chrono::milliseconds(static_cast<uint32_t>(timeout)) + onWire;
}

WaitEnd WaitForAnswer(const ModbusMaster& master, SerialPort& port, EventPump& pump,
                      int32_t timeout, std::chrono::milliseconds interval,
                      std::chrono::microseconds bound, const std::vector<uint8_t>& echo,
                      uint8_t function, uint8_t* received, uint32_t* count, bool* echoTaken,
                      Clock::time_point* quietSince) {
    // Unsigned on purpose: a negative time-out becomes a very large one
    // (about 50 days) and never expires; the wait then ends only by an
    // answer, a failed read or Stop. The clock's own resolution, not whole
    // milliseconds: the wait ends when the time-out has passed, not up to a
    // millisecond later, which a search over hundreds of silent requests
    // would pay for every one.
    const std::chrono::milliseconds limit{static_cast<uint32_t>(timeout)};
    Clock::time_point start = Clock::now();
    bool awaitingEcho = !echo.empty();
    bool notTheEcho = false;  // what came while the echo was awaited differs from it
    bool reading = false;
    Clock::time_point firstByte{};
    Clock::time_point lastByte{};
    WaitEnd end = WaitEnd::None;
    // What came in place of the echo, once it has ended.
    const auto insteadOfEcho = [&] {
        return notTheEcho && IsWholeFrame(received, *count) ? WaitEnd::AnswerWithoutEcho
                                                            : WaitEnd::EchoDamaged;
    };
    while (end == WaitEnd::None && !master.StopRequested()) {
        const Clock::time_point now = Clock::now();
        int sleepMs = 0;
        if (!reading) {
            const int waiting = port.BytesWaiting();
            if (waiting < 0) {
                // The line itself has failed (adapter pulled): nothing can be read.
                end = WaitEnd::ReadFailed;
            } else if (waiting > 0) {
                reading = true;
                firstByte = now;
            } else if (now - start >= limit) {
                end = awaitingEcho ? WaitEnd::EchoMissing : WaitEnd::TimedOut;
            } else {
                sleepMs = SliceFor(start + limit - now);
            }
        }
        if (reading) {
            const int got = port.ReadAvailable(received + *count, kAnswerBufferSize - *count);
            const Clock::time_point readAt = Clock::now();
            if (got > 0) {
                const uint32_t before = *count;
                *count += static_cast<uint32_t>(got);
                lastByte = readAt;
                if (awaitingEcho && !notTheEcho) {
                    const uint32_t compared = std::min<uint32_t>(*count, echo.size());
                    notTheEcho =
                        before < compared &&
                        !std::equal(received + before, received + compared, echo.begin() + before);
                }
                if (awaitingEcho && !notTheEcho && *count >= echo.size()) {
                    // What follows the echo in the same read is the
                    // answer's beginning.
                    *count -= static_cast<uint32_t>(echo.size());
                    std::memmove(received, received + echo.size(), *count);
                    awaitingEcho = false;
                    *echoTaken = true;
                    start = Clock::now();
                    reading = *count > 0;
                    firstByte = start;
                } else if (*count == kAnswerBufferSize) {
                    end = awaitingEcho ? WaitEnd::EchoDamaged : WaitEnd::Answer;
                } else if (!awaitingEcho && function != 0 &&
                           WholeAnswerTo(function, received, *count) == *count &&
                           IsWholeFrame(received, *count)) {
                    end = WaitEnd::Answer;
                } else if (readAt - firstByte >= bound) {
                    end = WaitEnd::Overlong;
                }
            } else if (*count == 0) {
                // Input was signalled, but the read failed or brought nothing.
                end = WaitEnd::ReadFailed;
            } else if (got < 0) {
                // The line failed after some bytes (a gateway that closed the
                // connection, an adapter pulled): a whole frame before it is
                // the answer, anything less a failed read, not a damaged answer.
                if (awaitingEcho) {
                    end = WaitEnd::EchoDamaged;
                } else {
                    end = IsWholeFrame(received, *count) ? WaitEnd::Answer : WaitEnd::ReadFailed;
                }
            } else if (readAt - lastByte >= interval) {
                // Silent since the last byte (a read just found nothing): what
                // came is the answer, or what came instead of the echo.
                end = awaitingEcho ? insteadOfEcho() : WaitEnd::Answer;
            } else {
                // The silence rule alone ends an answer that has stopped, also
                // past the bound: only a byte that still comes after it makes
                // the answer too long.
                sleepMs = SliceFor(lastByte + interval - readAt);
            }
        }
        pump.ProcessMessages();
        if (sleepMs > 0 && !master.StopRequested())
            pump.WaitForActivity(port.WaitHandle(), sleepMs);
    }
    // A device that missed its time-out may still answer: the line counts as
    // quiet only from the time-out's end.
    const bool timedOut = end == WaitEnd::TimedOut || end == WaitEnd::EchoMissing;
    *quietSince = lastByte != Clock::time_point{} && !timedOut ? lastByte : Clock::now();
    return end;
}

}  // namespace MasterWaits

bool ModbusMaster::AwaitQuietLine(int32_t gapMs) {
    using MasterWaits::Clock;
    if (gapMs <= 0 || !lineQuietSince_) return true;
    const Clock::time_point until = *lineQuietSince_ + std::chrono::milliseconds(gapMs);
    for (;;) {
        // Checked first: a pause that has passed never holds a request back,
        // Stop or not, as with no pause at all.
        const Clock::time_point now = Clock::now();
        if (now >= until) return true;
        if (StopRequested()) return false;
        pump_.ProcessMessages();
        if (StopRequested()) return false;
        // No port handle: input that arrives meanwhile (a late answer) would
        // keep it readable and turn the sleep into a spin; the purge before
        // the request takes it away.
        pump_.WaitForActivity(-1, MasterWaits::SliceFor(until - now));
    }
}
