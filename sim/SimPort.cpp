/*
 * Plays a serial line in memory by giving each byte an arrival time and showing a port only what
 * is due. WriteAll queues echo and answer in SimLine's incoming_, from which BytesWaiting counts
 * and ReadAvailable takes. The line's mutex guards that queue, the faults, the record and the
 * holder. Whatever changes the queue of an open port or its faults calls Rearm, so that the timer
 * follows the first byte. A port counts as open while it has a timer descriptor, so the other
 * calls need Open first.
 */
#include "sim/SimPort.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

template <class Duration>
std::chrono::steady_clock::duration ToClock(Duration d) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
}

// Fractions of a millisecond survive down to the clock's tick: with nanosecond ticks, 1.145 ms is
// 1145000 ticks.
std::chrono::steady_clock::duration FromMs(double ms) {
    return ToClock(std::chrono::duration<double, std::milli>(ms));
}

}  // namespace

SimLine::SimLine(std::shared_ptr<DeviceBus> bus) : bus_(std::move(bus)) {}

void SimLine::SetFaults(const SimPortFaults& faults) {
    // Replaces the whole set, so a default SimPortFaults clears every failure. The lock also keeps
    // the holder from closing its timer before Rearm uses it.
    std::lock_guard lock(mutex_);
    faults_ = faults;
    // A line that fails now must wake a master sleeping on the open port.
    if (holder_ != nullptr) holder_->Rearm();
}

SimPortRecord SimLine::Record() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::function<std::unique_ptr<SerialPort>(int32_t port)> SimPortFactory(
    std::shared_ptr<SimLine> line) {
    return
        [line](int32_t) -> std::unique_ptr<SerialPort> { return std::make_unique<SimPort>(line); };
}

SimPort::SimPort(std::shared_ptr<SimLine> line) : line_(std::move(line)) {}

// Closing clears the line's holder_, which would otherwise point to a destroyed port.
SimPort::~SimPort() { Close(); }

bool SimPort::Fail(int error) {
    lastError_ = error;
    return false;
}

bool SimPort::Open(int32_t port) {
    if (IsOpen()) return Fail(EBUSY);
    std::lock_guard lock(line_->mutex_);
    if (line_->faults_.openErrno != 0) return Fail(line_->faults_.openErrno);
    if (line_->holder_ != nullptr) return Fail(EBUSY);
    // Made before the port takes the line, so a failure here leaves the line free for another
    // Open.
    timerFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd_ < 0) return Fail(errno);
    line_->holder_ = this;
    ++line_->record_.opens;
    line_->record_.port = port;
    // What reached a closed port is gone.
    const size_t lost = Arrived(Clock::now());
    line_->incoming_.erase(line_->incoming_.begin(),
                           line_->incoming_.begin() + static_cast<std::ptrdiff_t>(lost));
    // Comes after the erase, so the timer is set for a byte still travelling and not for a lost
    // one.
    Rearm();
    // Cleared only here: later calls that succeed leave the previous error in place.
    lastError_ = 0;
    return true;
}

bool SimPort::Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) {
    if (!IsOpen()) return Fail(EBADF);
    std::lock_guard lock(line_->mutex_);
    // A failure leaves both the record and the settings used by WriteAll as they were.
    if (line_->faults_.configureFails) return Fail(EINVAL);
    SimPortRecord& record = line_->record_;
    record.baudRate = baudRate;
    record.byteSize = byteSize;
    record.parity = parity;
    record.stopBits = stopBits;
    // The indices of SerialPort::Configure: parity 1 odd, 2 even, other none;
    // stop bits 2 two, other one (one and a half only exists with 5 data
    // bits, which no device here uses).
    configured_.baud = baudRate;
    configured_.dataBits = byteSize;
    configured_.parities = std::string(1, parity == 1 ? 'O' : parity == 2 ? 'E' : 'N');
    configured_.stopBits = stopBits == 2 ? 2 : 1;
    return true;
}

bool SimPort::EnableRs485() {
    if (!IsOpen()) return Fail(EBADF);
    std::lock_guard lock(line_->mutex_);
    // Counted before the refusal, so a test sees the attempt too; SetTimeouts records successful
    // calls only.
    ++line_->record_.rs485Requests;
    if (line_->faults_.rs485Refused) return Fail(ENOTTY);
    return true;
}

bool SimPort::SetTimeouts(int32_t intervalMs) {
    if (!IsOpen()) return Fail(EBADF);
    std::lock_guard lock(line_->mutex_);
    if (line_->faults_.timeoutsFail) return Fail(EINVAL);
    line_->record_.intervalMs = intervalMs;
    return true;
}

void SimPort::Purge() {
    if (!IsOpen()) return;
    std::lock_guard lock(line_->mutex_);
    ++line_->record_.purges;
    const size_t arrived = Arrived(Clock::now());
    line_->incoming_.erase(line_->incoming_.begin(),
                           line_->incoming_.begin() + static_cast<std::ptrdiff_t>(arrived));
    Rearm();
}

bool SimPort::WriteAll(const uint8_t* data, size_t size) {
    if (!IsOpen()) return Fail(EBADF);
    std::lock_guard lock(line_->mutex_);
    if (line_->faults_.writeFails) return Fail(EIO);
    line_->record_.requests.emplace_back(data, data + size);

    // Called with the line's lock held. The mutex is not recursive, so the bus must not call back
    // into this line.
    const BusReply reply = line_->bus_->Handle(data, size, configured_);
    const BusConfig& config = line_->bus_->Config();
    const Clock::duration charTime = FromMs(config.CharMs());

    // A device answers one request after the other: an answer still on its
    // way delays this one.
    Clock::time_point at = Clock::now();
    // Starting from the last queued arrival also keeps incoming_ in order of time, which Arrived
    // and Rearm rely on.
    if (!line_->incoming_.empty() && line_->incoming_.back().arrival > at) {
        at = line_->incoming_.back().arrival;
    }
    if (config.echo) {
        // The adapter hears its own transmitter: each byte back as it leaves.
        Clock::time_point echoAt = at;
        for (size_t i = 0; i < size; ++i) {
            if (config.pacing) echoAt += charTime;
            line_->incoming_.push_back({echoAt, data[i]});
        }
    }
    // Without pacing the request takes no time. With 1 ms per character, a gap of 4 ms and 8
    // bytes, the answer's clock starts at 12 ms; a piece delayed by 10 ms then has its first two
    // bytes at 23 and 24 ms.
    if (config.pacing) at += charTime * static_cast<int64_t>(size) + FromMs(config.FrameGapMs());
    for (const AnswerPiece& piece : reply.pieces) {
        // `at` carries on from piece to piece, so each delay counts from the end of the piece
        // before.
        at += std::chrono::milliseconds(piece.delayMs);
        for (uint8_t byte : piece.bytes) {
            if (config.pacing) at += charTime;
            line_->incoming_.push_back({at, byte});
        }
    }
    Rearm();
    return true;
}

int SimPort::BytesWaiting() {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return -1;
    }
    std::lock_guard lock(line_->mutex_);
    if (line_->faults_.lineFails) {
        lastError_ = EIO;
        return -1;
    }
    return static_cast<int>(Arrived(Clock::now()));
}

int SimPort::PendingOutput() {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return -1;
    }
    // The request is on the line as soon as it is written; its time on the
    // wire is part of when the answer arrives.
    return 0;
}

int SimPort::ReadAvailable(uint8_t* buffer, size_t capacity) {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return -1;
    }
    std::lock_guard lock(line_->mutex_);
    if (line_->faults_.readFails) {
        lastError_ = EIO;
        return -1;
    }
    // Bytes beyond the capacity stay queued. Their moment is past, so Rearm makes the handle
    // readable again at once.
    const size_t count = std::min(capacity, Arrived(Clock::now()));
    std::deque<SimLine::LineByte>& incoming = line_->incoming_;
    for (size_t i = 0; i < count; ++i) buffer[i] = incoming[i].value;
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(count));
    Rearm();
    return static_cast<int>(count);
}

void SimPort::Close() {
    if (!IsOpen()) return;
    std::lock_guard lock(line_->mutex_);
    // Closed under the lock together with giving up the line, so SetFaults cannot rearm a closed
    // descriptor. Queued bytes stay on the line for the next port.
    close(timerFd_);
    timerFd_ = -1;
    if (line_->holder_ == this) line_->holder_ = nullptr;
}

size_t SimPort::Arrived(Clock::time_point now) const {
    size_t n = 0;
    for (const SimLine::LineByte& byte : line_->incoming_) {
        // Stops at the first byte still to come, which is right because the queue is in order of
        // arrival.
        if (byte.arrival > now) break;
        ++n;
    }
    return n;
}

void SimPort::Rearm() {
    uint64_t expirations = 0;
    // Takes back an expiry already reported, so the handle stops polling readable. The descriptor
    // is non-blocking, so with no expiry the read returns at once.
    [[maybe_unused]] ssize_t n = read(timerFd_, &expirations, sizeof expirations);

    itimerspec timer{};
    const std::deque<SimLine::LineByte>& incoming = line_->incoming_;
    Clock::time_point when{};
    if (line_->faults_.lineFails) {
        when = Clock::now();
    } else if (!incoming.empty()) {
        when = incoming.front().arrival;
    }
    // An unset `when` leaves the timer all zero, which disarms it. The steady clock counts on
    // CLOCK_MONOTONIC here, so its moments serve as absolute timer values: 5250000000 ns becomes 5
    // s and 250000000 ns.
    if (when != Clock::time_point{}) {
        // An absolute moment already past fires at once; zero would disarm.
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
        timer.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        timer.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
        if (timer.it_value.tv_sec == 0 && timer.it_value.tv_nsec == 0) timer.it_value.tv_nsec = 1;
    }
    timerfd_settime(timerFd_, TFD_TIMER_ABSTIME, &timer, nullptr);
}
