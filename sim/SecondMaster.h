// SecondMaster: another master on the simulated line, as a controller or a
// SCADA system beside the program under test would be, so that a line monitor
// on the tap has traffic to show without anyone else sending.
//
// Every interval it reads the address register (function 3, one register) of
// the next device of the config, in turn, at the device's present address,
// and hands the request to the DeviceBus as the line would. The request goes
// to the tap (LineTap.h) at once, the answer after the request's time on the
// line, the frame gap and a device's turnaround (30 ms), each piece after its
// fault silence, so that a
// monitor sees two frames with the line's pauses between them. The traffic
// lives on the tap only: the master's terminal never hears it, so the program
// under test keeps the line to itself (a real second master would collide
// with it). Devices that are silent, or that answer wrongly on purpose, do so
// here too.
//
// The requests run on a thread of their own; the DeviceBus serialises them
// with the master's. Stop wakes it, joins it; safe more than once.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/DeviceBus.h"
#include "sim/LineTap.h"

class SecondMaster {
public:
    SecondMaster(std::shared_ptr<DeviceBus> bus, std::shared_ptr<LineTap> tap,
                 std::chrono::milliseconds interval);
    ~SecondMaster();  // Stop()
    SecondMaster(const SecondMaster&) = delete;
    SecondMaster& operator=(const SecondMaster&) = delete;

    // Starts polling; the first request goes out after one interval. Does
    // nothing when already started.
    void Start();
    void Stop();

    // Requests sent so far.
    uint64_t Requests() const;

private:
    void Poll();
    // Waits `duration` unless Stop comes first; false then.
    bool Sleep(std::chrono::steady_clock::duration duration);
    void PollOnce(size_t device);

    std::shared_ptr<DeviceBus> bus_;
    std::shared_ptr<LineTap> tap_;
    std::chrono::milliseconds interval_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    uint64_t requests_ = 0;
};
