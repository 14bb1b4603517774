// PtyBus: a DeviceBus served on a pseudo-terminal, so that any program that
// opens a serial device can talk to the simulated line.
//
// Start opens a pseudo-terminal pair and serves its master side on a
// background thread; a Modbus master opens SlavePath() (or the optional link
// to it) like a serial port. The bus keeps a descriptor of the slave side open
// itself, so the master side never sees a hang-up while the program under
// test closes and reopens the port for every request; bytes sent while nobody
// else has the port open wait in the terminal until that program purges them.
//
// A request ends when the line has been silent for the bus's frame gap
// (t3.5 or the configured time). The thread then hands the frame to the
// DeviceBus and plays the answer out: each piece after its silence, every
// byte spaced at the baud rate when pacing is on. It reads nothing while it
// answers, as a half-duplex device does; bytes that came meanwhile form the
// next request. The thread sleeps in poll between events and never spins;
// Stop wakes it through an eventfd, joins it, closes the terminal and removes
// the link.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/DeviceBus.h"

// One frame as the bus saw it, for the -v log.
struct FrameEvent {
    enum Direction { feReceived, feSent };
    Direction direction = feReceived;
    std::chrono::system_clock::time_point time;
    std::vector<uint8_t> bytes;
    RequestFate fate = RequestFate::rfAnswered;  // for a received frame
};
using FrameLog = std::function<void(const FrameEvent&)>;

struct PtyBusStats {
    uint64_t requests = 0;  // frames received
    uint64_t answers = 0;   // frames answered
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    // The bus's own turnaround: from the last byte of a request to the first
    // answer byte written, less the silences that faults put in front. It
    // includes the frame gap the bus waits for. A benchmark subtracts it to
    // see the master's own time.
    std::chrono::nanoseconds turnaroundTotal{0};
    std::chrono::nanoseconds turnaroundMax{0};
    std::chrono::nanoseconds turnaroundLast{0};
};

class PtyBus {
public:
    explicit PtyBus(std::shared_ptr<DeviceBus> bus);
    ~PtyBus();  // Stop()
    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    // Called on the serving thread for every frame received and every answer
    // piece sent. Set it before Start.
    void SetFrameLog(FrameLog log) { log_ = std::move(log); }

    // Opens the pseudo-terminal, makes the link at `linkPath` unless it is
    // empty (rules in DeviceLink.h) and starts serving. Returns true on
    // success. On failure returns false with `*error` set; nothing is left
    // open and no link is made. Fails when already started.
    bool Start(const std::string& linkPath, std::string* error);

    // Stops serving, joins the thread, closes the terminal, removes the link.
    // Safe to call more than once and without Start.
    void Stop();

    // What a master opens, e.g. "/dev/pts/4"; empty before Start.
    const std::string& SlavePath() const { return slavePath_; }
    const std::string& LinkPath() const { return linkPath_; }

    DeviceBus& Bus() { return *bus_; }
    PtyBusStats Stats() const;

private:
    void Serve();
    void Answer(const BusReply& reply, std::chrono::steady_clock::time_point requestEnd);
    bool Pause(std::chrono::steady_clock::time_point until);  // false: stop requested
    bool WriteBytes(const uint8_t* data, size_t size);        // false: stop requested or failed
    void Log(FrameEvent::Direction direction, std::vector<uint8_t> bytes, RequestFate fate);

    std::shared_ptr<DeviceBus> bus_;
    FrameLog log_;
    int masterFd_ = -1;
    int slaveFd_ = -1;  // held open so that the master side never hangs up
    int stopFd_ = -1;   // eventfd
    std::string slavePath_;
    std::string linkPath_;
    std::thread thread_;
    mutable std::mutex statsMutex_;
    PtyBusStats stats_;
};
