#include "operations/LineMonitor.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "modbus/FrameSplitter.h"
#include "serial/ReadOnlyPort.h"
#include "settings/PrintableText.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// One read takes at most this much; a fuller queue is read on in the same
// pass, up to kReadsPerPass reads. A line that never pauses (a gateway or
// an adapter that sends on and on) would otherwise keep the pass reading for
// ever: the frames cut meanwhile are handed on after every read, and after
// the last read of a pass Stop, the duration and the front end have their
// turn before the next pass reads on without sleeping.
constexpr size_t kReadChunk = 4096;
constexpr int kReadsPerPass = 16;
// Longest sleep while the line is quiet. Input, Stop and the front end's
// events wake the sleep at once anyway; the bound only keeps a duration's
// end and a missed wake-up from waiting long.
constexpr int kQuietSliceMs = 100;
// Longest sleep while a gateway's connection is under way, as the exchange
// sleeps.
constexpr int kConnectSliceMs = 5;

// Whole milliseconds, rounded up, between 1 and `limit`.
int SliceMs(Clock::duration left, int limit) {
    const auto ms = std::chrono::ceil<milliseconds>(left).count();
    return static_cast<int>(std::clamp<int64_t>(ms, 1, limit));
}

// The sleep without the port once a frame has begun: a little over half the
// silence, in whole ms (what the event pump takes). Bytes found after it
// came less than the silence after the last read, so they cannot begin a new
// frame that a read on their arrival would have begun; 0 where the silence
// is too short for a whole ms (the monitor then wakes on every input). At
// most kMaxBlindMs, so that a long silence (a t35 of 100 ms) does not blur
// the moments of the frames: at 9600 bit/s a byte comes every ms anyway.
constexpr int kMaxBlindMs = 2;
int BlindSleepMs(microseconds silence) {
    return std::min(kMaxBlindMs, static_cast<int>(silence.count() * 6 / 10 / 1000));
}

// Ends the port's use however Run is left, an exception of a nested event
// handler included; Running() follows it.
class RunScope {
public:
    explicit RunScope(bool& running) : running_(running) { running_ = true; }
    ~RunScope() { running_ = false; }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    bool& running_;
};

PortFailure FailureOf(TransmitResult result, const ReadOnlyPort& port) {
    PortFailure failure;
    failure.result = result;
    failure.error = port.LastError();
    failure.detail = PrintableText(port.LastErrorDetail());
    // A port that gave no reason failed all the same.
    if (failure.error == 0) failure.error = EIO;
    return failure;
}

}  // namespace

LineMonitor::LineMonitor(const LinkSettings& settings, EventPump& pump, PortFactory portFactory)
    : settings_(settings), pump_(pump), portFactory_(std::move(portFactory)) {}

MonitorResult LineMonitor::Run(std::optional<milliseconds> duration,
                               const ListeningHandler& onListening, const FrameHandler& onFrame) {
    MonitorResult result;
    if (running_) return result;
    RunScope scope(running_);
    stopRequested_ = false;
    const LinkSettings link = settings_;  // one reading per run

    std::unique_ptr<SerialPort> made = portFactory_ ? portFactory_(link.port) : nullptr;
    // A Modbus TCP gateway passes on only the answers to this side's own
    // requests: listening through it would show an empty line as a quiet one.
    if (made && !made->HearsLine()) {
        result.end = meNotHeard;
        return result;
    }
    ReadOnlyPort port(std::move(made));
    if (!port.Open(link.port)) {
        result.end = mePortFailed;
        result.failure = FailureOf(trOpenFailed, port);
        return result;
    }

    // A gateway's connection: waited for as the exchange waits for it.
    const auto connectStart = Clock::now();
    const auto connectLimit = milliseconds(static_cast<uint32_t>(link.timeout));
    while (port.OpenPending()) {
        if (stopRequested_) return result;
        const auto waited = Clock::now() - connectStart;
        if (waited > connectLimit) {
            result.end = mePortFailed;
            result.failure = FailureOf(trOpenFailed, port);
            result.failure.error = ETIMEDOUT;
            return result;
        }
        pump_.ProcessMessages();
        if (stopRequested_) return result;
        pump_.WaitForActivity(port.WaitHandle(),
                              SliceMs(connectLimit - waited + milliseconds(1), kConnectSliceMs));
    }
    if (!port.IsOpen()) {
        result.end = mePortFailed;
        result.failure = FailureOf(trOpenFailed, port);
        return result;
    }

    if (port.ConfiguresLine()) {
        if (!port.Configure(link.baudrate, static_cast<uint8_t>(link.bytesize & 0xFF), link.parity,
                            link.stopbit)) {
            result.end = mePortFailed;
            result.failure = FailureOf(trConfigFailed, port);
            return result;
        }
        // An adapter whose direction follows RTS must be held in receive, or
        // its transmitter could drive the line.
        if (link.rs485 != 0 && !port.EnableRs485()) {
            result.end = mePortFailed;
            result.failure = FailureOf(trConfigFailed, port);
            result.failure.detail = kRs485RefusedNotice;
            return result;
        }
    }

    const microseconds silence =
        LineSilence(link.t35, link.baudrate, link.bytesize, link.parity, link.stopbit);
    const int blindMs = BlindSleepMs(silence);
    FrameSplitter splitter(silence);
    FramePairing pairing;
    std::vector<LineFrame> done;
    std::vector<uint8_t> buffer(kReadChunk);

    if (onListening) onListening(silence);
    const Clock::time_point start = Clock::now();
    const auto since = [start](Clock::time_point at) {
        return std::chrono::duration_cast<microseconds>(at - start);
    };
    std::optional<Clock::time_point> deadline;
    if (duration) deadline = start + *duration;
    const auto report = [&] {
        for (LineFrame& frame : done) {
            const MonitorFrame shown = pairing.Add(std::move(frame));
            if (onFrame) onFrame(shown);
        }
        done.clear();
    };

    result.end = meStopped;
    for (;;) {
        pump_.ProcessMessages();
        if (stopRequested_) break;
        if (deadline && Clock::now() >= *deadline) {
            result.end = meDuration;
            break;
        }

        // What has come, in as few reads as it takes, up to the pass's bound.
        bool gotBytes = false;
        bool moreWaiting = false;
        int got = 0;
        for (int reads = 0; reads < kReadsPerPass; ++reads) {
            got = port.ReadAvailable(buffer.data(), buffer.size());
            if (got <= 0) break;
            splitter.Feed(since(Clock::now()), buffer.data(), static_cast<size_t>(got), done);
            gotBytes = true;
            report();
            moreWaiting = got == static_cast<int>(buffer.size());
            if (!moreWaiting || stopRequested_) break;
        }
        if (got < 0) {
            result.end = mePortFailed;
            result.failure = FailureOf(trReadFailed, port);
            break;
        }
        const Clock::time_point now = Clock::now();
        if (!gotBytes) splitter.Idle(since(now), done);
        report();
        // A full queue is read on at once, after the checks at the loop's top.
        if (moreWaiting) continue;

        int waitFd = port.WaitHandle();
        int sleepMs = kQuietSliceMs;
        if (splitter.FrameOpen() && gotBytes && blindMs > 0) {
            // The frame goes on: let its bytes gather instead of waking for
            // each of them.
            waitFd = -1;
            sleepMs = blindMs;
        } else if (splitter.FrameOpen()) {
            sleepMs = SliceMs(start + splitter.SilenceEnds() - now, kQuietSliceMs);
        }
        if (deadline) sleepMs = std::min(sleepMs, SliceMs(*deadline - now, kQuietSliceMs));
        if (stopRequested_) continue;
        pump_.WaitForActivity(waitFd, sleepMs);
    }

    splitter.Flush(done);
    report();
    pairing.Finish();
    result.summary = pairing.Summary();
    result.listened = since(Clock::now());
    port.Close();
    return result;
}
