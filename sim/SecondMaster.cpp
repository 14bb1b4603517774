#include "sim/SecondMaster.h"

#include <utility>
#include <vector>

#include "sim/SimAnswer.h"

namespace {

using Clock = std::chrono::steady_clock;

// What a device takes to answer besides the frame gap, as real ones take some
// milliseconds: a monitor that ends frames at a longer silence than t3.5 (the
// demo's 20 ms) still sees the request and the answer as two frames.
constexpr double kTurnaroundMs = 30;

Clock::duration FromMs(double ms) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
}

}  // namespace

SecondMaster::SecondMaster(std::shared_ptr<DeviceBus> bus, std::shared_ptr<LineTap> tap,
                           std::chrono::milliseconds interval)
    : bus_(std::move(bus)), tap_(std::move(tap)), interval_(interval) {}

SecondMaster::~SecondMaster() { Stop(); }

void SecondMaster::Start() {
    if (thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    thread_ = std::thread([this] { Poll(); });
}

void SecondMaster::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

uint64_t SecondMaster::Requests() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool SecondMaster::Sleep(Clock::duration duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    return !wake_.wait_for(lock, duration, [this] { return stop_; });
}

void SecondMaster::Poll() {
    const size_t devices = bus_->Config().devices.size();
    for (size_t next = 0; devices > 0 && Sleep(interval_); next = (next + 1) % devices)
        PollOnce(next);
}

void SecondMaster::PollOnce(size_t device) {
    const BusConfig& config = bus_->Config();
    const std::vector<SimDevice> now = bus_->Snapshot();
    if (device >= now.size()) return;
    const uint16_t reg = config.addressRegister;
    const std::vector<uint8_t> request = MakeFrame(
        now[device].Address(),
        {0x03, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg & 0xFF), 0x00, 0x01});
    // A master at the line's own settings: every device that listens there
    // hears it.
    MasterLine line;
    line.baud = config.baud;
    const BusReply reply = bus_->Handle(request.data(), request.size(), line);
    tap_->Copy(request.data(), request.size());
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ++requests_;
    }
    // The answer starts once the request has passed on the line and the
    // devices have heard its end.
    Clock::duration silence = FromMs(config.CharMs() * static_cast<double>(request.size()) +
                                     config.FrameGapMs() + kTurnaroundMs);
    for (const AnswerPiece& piece : reply.pieces) {
        if (!Sleep(silence + std::chrono::milliseconds(piece.delayMs))) return;
        tap_->Copy(piece.bytes.data(), piece.bytes.size());
        silence = FromMs(config.CharMs() * static_cast<double>(piece.bytes.size()));
    }
}
