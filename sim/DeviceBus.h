// DeviceBus: the devices of one simulated RS-485 line and what the line
// answers to a request frame.
//
// Handle takes one complete request frame (the transport has already decided
// where it ends) and returns the reply: a frame with a bad CRC, a frame
// shorter than address + function + CRC, a frame for an address where no
// device listens, and every read or unknown function sent to broadcast
// address 0 get no answer. A write (function 5, 6, 15 or 16) to address 0
// is carried out by every device that hears it, and nobody answers. A device that is silent neither
// answers nor acts. When several devices listen at the addressed number,
// all of them carry the request out and answer at once; their answers
// collide, which the bus shows as the first device's answer with a broken
// CRC.
//
// The transport says what it knows of the master's line settings (MasterLine;
// unknown by default). A device that listens at another speed hears noise:
// it neither acts nor answers. One at its speed but with another character
// format carries the request out and answers garbled: its answer goes back
// with a broken CRC (the model of SimConfig.h).
//
// Live values are computed from the line's clock, the time since the bus was
// made, read once for each request when it is handled. A test may put a
// clock of its own in (SetClock) and drive the time.
//
// Every call is thread-safe: one mutex guards the devices, so a test can look
// at or change a device (Snapshot, WithDevice) while a transport serves the
// line from another thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim/SimAnswer.h"
#include "sim/SimConfig.h"
#include "sim/SimDevice.h"

inline constexpr uint8_t kBroadcastAddress = 0;

// What became of one request frame.
enum class RequestFate {
    rfAnswered,       // a device answered (normal or exception answer)
    rfBadCrc,         // CRC wrong: ignored
    rfTooShort,       // fewer than 4 bytes: ignored
    rfNoDevice,       // nobody listens at that address (or only silent devices)
    rfBroadcast,      // write to address 0: carried out, no answer
    rfBroadcastRead,  // other function to address 0: ignored
    rfUnheard,        // the devices at that address listen at another speed
    rfGarbled         // answered, but in another character format than the master's
};

// The time since the line started, as the devices see it.
using SimClock = std::function<std::chrono::milliseconds()>;

// Short English name of a fate, for logs: "answered", "bad CRC", ...
const char* RequestFateName(RequestFate fate);

struct BusReply {
    RequestFate fate = RequestFate::rfNoDevice;
    // What goes back on the line; empty when nothing does.
    std::vector<AnswerPiece> pieces;
};

// Empty when `config` can be served; else what is wrong with it.
std::string CheckBusConfig(const BusConfig& config);

class DeviceBus {
public:
    // Throws std::invalid_argument with the text of CheckBusConfig when the
    // config cannot be served.
    explicit DeviceBus(BusConfig config);

    // The line as configured; its device list shows the devices as they were
    // at the start, not as they are now (see Snapshot).
    const BusConfig& Config() const { return config_; }

    // The reply to one request frame sent by a master at `master`.
    BusReply Handle(const uint8_t* frame, size_t size, const MasterLine& master = {});

    // Copies of all devices as they are now, in config order.
    std::vector<SimDevice> Snapshot() const;
    // Runs `change` on the first device listening at `address` (its present
    // address) under the lock. Returns false when there is none.
    bool WithDevice(uint8_t address, const std::function<void(SimDevice&)>& change);
    // Runs `change` on all devices under the lock.
    void WithDevices(const std::function<void(std::vector<SimDevice>&)>& change);

    // Replaces the clock (by default the steady clock since the bus was made).
    void SetClock(SimClock clock);

private:
    BusConfig config_;
    mutable std::mutex mutex_;
    std::vector<SimDevice> devices_;
    SimClock clock_;
};
