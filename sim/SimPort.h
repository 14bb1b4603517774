// SimPort: the simulated line behind the SerialPort interface, in-process,
// for fast tests of a Modbus master without any terminal.
//
// A SimLine stands for the cable: it owns the DeviceBus, the bytes travelling
// back to the master, the port-level failures a test switches on, and a record
// of what the master did. SimPorts are the master's port objects on that
// line, one per exchange, made by SimPortFactory(); like a real COM port only one
// may be open at a time (a second Open fails with EBUSY).
//
// WriteAll hands the request to the bus at once, with the line settings the
// master gave this port in Configure (exactly: the in-process line knows
// them all; unknown when Configure was not called). The answer is not pushed by
// a thread: each answer byte gets the moment at which it reaches the port
// (the fault delays, and with pacing on the request's own transmission time,
// the frame gap and one character time per byte), and becomes readable only
// from that moment on. WaitHandle is a timerfd armed for the next such moment,
// so it polls readable exactly while input waits, and a master can sleep on it
// as on a real port. ReadAvailable takes what has arrived. Bytes that have not arrived stay on the
// line: an answer that comes after the master gave up shows up in the next exchange, unless that
// exchange's Purge comes after it arrived, as on a real line. Bytes that arrive while no port is
// open are lost.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "serial/SerialPort.h"
#include "sim/DeviceBus.h"

class SimPort;

// Failures of the port itself, all off by default.
struct SimPortFaults {
    int openErrno = 0;            // Open fails with this errno; 0: opens
    bool configureFails = false;  // Configure returns false
    bool timeoutsFail = false;    // SetTimeouts returns false
    bool rs485Refused = false;    // EnableRs485 returns false (ENOTTY)
    bool writeFails = false;      // WriteAll returns false; nothing reaches the bus
    bool readFails = false;       // ReadAvailable returns -1
    bool lineFails = false;       // BytesWaiting returns -1; WaitHandle polls readable
};

// What the master did on the line, for tests to check.
struct SimPortRecord {
    int opens = 0;  // successful opens
    int32_t port = 0;
    int32_t baudRate = 0;
    int32_t byteSize = 0;
    int32_t parity = 0;
    int32_t stopBits = 0;
    int32_t intervalMs = -1;  // -1: SetTimeouts never called
    int rs485Requests = 0;
    int purges = 0;
    std::vector<std::vector<uint8_t>> requests;  // every frame written, in order
};

class SimLine {
public:
    explicit SimLine(std::shared_ptr<DeviceBus> bus);

    DeviceBus& Bus() { return *bus_; }
    void SetFaults(const SimPortFaults& faults);
    SimPortRecord Record() const;

private:
    friend class SimPort;
    using Clock = std::chrono::steady_clock;
    struct LineByte {
        Clock::time_point arrival;
        uint8_t value;
    };

    std::shared_ptr<DeviceBus> bus_;
    mutable std::mutex mutex_;
    SimPortFaults faults_;
    SimPortRecord record_;
    std::deque<LineByte> incoming_;  // answer bytes on their way to the master
    SimPort* holder_ = nullptr;      // the open port, if any
};

class SimPort : public SerialPort {
public:
    explicit SimPort(std::shared_ptr<SimLine> line);
    ~SimPort() override;
    SimPort(const SimPort&) = delete;
    SimPort& operator=(const SimPort&) = delete;

    bool Open(int32_t port) override;
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) override;
    // Recorded (refused when the faults say so); the simulated line has no
    // transceiver to switch.
    bool EnableRs485() override;
    bool SetTimeouts(int32_t intervalMs) override;
    void Purge() override;
    bool WriteAll(const uint8_t* data, size_t size) override;
    int PendingOutput() override;
    int BytesWaiting() override;
    int ReadAvailable(uint8_t* buffer, size_t capacity) override;
    int WaitHandle() const override { return timerFd_; }
    void Close() override;
    bool IsOpen() const override { return timerFd_ >= 0; }
    int LastError() const override { return lastError_; }

private:
    friend class SimLine;
    using Clock = SimLine::Clock;
    size_t Arrived(Clock::time_point now) const;  // needs the line's lock
    void Rearm();                                 // needs the line's lock
    bool Fail(int error);

    std::shared_ptr<SimLine> line_;
    MasterLine configured_;  // what Configure set
    int timerFd_ = -1;       // open port: a timerfd that fires when input arrives
    int lastError_ = 0;
};

// A port factory for the master (the shape of ModbusMaster's PortFactory):
// every call makes a new, closed SimPort on `line`, whatever the COM number. Ports keep the line
// alive.
std::function<std::unique_ptr<SerialPort>(int32_t port)> SimPortFactory(
    std::shared_ptr<SimLine> line);
