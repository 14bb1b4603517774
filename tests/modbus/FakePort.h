// FakePort: a scripted SerialPort for in-process tests of the Modbus master.
//
// A FakeLine holds the script (which call fails, what answers after the
// write) and the record (what was written, purged, closed). The master gets a
// fresh FakePort for every exchange from FakeLine::Factory(); all of them
// share the line. The wait handle is a real pipe, readable exactly while the
// fake has something to report, so the master's wait really blocks on it
// (on POSIX; Windows's pump sleeps its slices and does not look at it).
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WakePipe.h"
#include "modbus/ModbusMaster.h"
#include "serial/SerialPort.h"

struct FakeLine {
    // What the line does once a request was written.
    enum class Reply {
        Answer,       // `answer` waits and is read in one piece
        Nothing,      // the device stays silent
        LineFailed,   // BytesWaiting reports -1 (adapter pulled)
        ReadError,    // one byte waits, the read fails with -1
        ReadNothing,  // one byte waits, the read delivers 0 bytes
        // `answer` is read in one piece, then the line hangs up: every
        // further read fails (a gateway that closes the connection)
        AnswerThenHangUp,
        // A line that never pauses: every read fills the caller's buffer
        // with `answer` over and over, until `floodLimit` bytes were read
        // (a bound that only keeps a broken reader from running for ever)
        Flood,
    };

    // Script.
    // The open waits for a connection (a gateway): this many OpenPending
    // calls say it is still under way; -1: for ever (an unreachable host).
    int connectPolls = 0;
    int connectErrno = 0;  // once it ends, the connection fails with this; 0: it is made
    bool gateway = false;  // the line's settings are the far end's (ConfiguresLine)
    bool failOpen = false;
    int openErrno = EBUSY;
    std::string openDetail;  // LastErrorDetail of a failed open
    bool failConfigure = false;
    bool failRs485 = false;
    bool failTimeouts = false;
    bool failWrite = false;
    // The written frame stays on its way for this many PendingOutput calls
    // (a slow line); -1: for ever (a line held by flow control).
    int sendingPolls = 0;
    Reply reply = Reply::Answer;
    std::vector<uint8_t> answer;
    // The replies to the next requests, one each, before `reply` and
    // `answer` serve the requests after them (a device that misses one
    // answer, then answers again). While they last, `reply` and `answer`
    // hold the current turn's.
    struct Turn {
        Reply reply;
        std::vector<uint8_t> answer;
    };
    std::deque<Turn> turns;
    bool replyOnWrite = true;  // else the test calls Deliver() itself
    // Called at every write, after the frame was taken.
    std::function<void()> onWrite;
    size_t floodLimit = size_t{64} << 20;

    // Record.
    int portsMade = 0;
    int32_t factoryPort = -1;  // the COM number the factory was given
    int openPendingCalls = 0;
    int opens = 0;
    int closes = 0;
    bool open = false;
    int32_t openedPort = -1;
    int32_t baudRate = 0;
    uint8_t byteSize = 0;
    int32_t parity = -1;
    int32_t stopBits = -1;
    int32_t intervalMs = -1;
    int rs485Requests = 0;
    bool purgedBeforeWrite = false;
    std::vector<uint8_t> written;
    int writes = 0;  // frames written, over every port of the line
    // When the last read that delivered answer bytes returned.
    std::chrono::steady_clock::time_point lastAnswerRead{};
    int bytesWaitingCalls = 0;
    bool polledWhileSending = false;  // BytesWaiting before the frame had left
    int pendingOutputCalls = 0;
    int purges = 0;
    int reads = 0;
    size_t floodBytes = 0;  // read of a Flood so far
    int waitFd = -1;        // read end of the current port's pipe, -1 while closed

    // Makes the reply pending: the pipe polls readable until it is taken.
    void Deliver() {
        pending = true;
        if (notifyFd >= 0) WakePipeSignal(notifyFd);
    }

    PortFactory Factory();

    // Internal to FakePort.
    std::optional<Turn> afterTurns;  // the script's reply while turns are played
    int sendingLeft = 0;
    bool pending = false;
    bool hungUp = false;
    bool purged = false;
    int notifyFd = -1;
};

class FakePort : public SerialPort {
public:
    explicit FakePort(FakeLine& line) : line_(line) {}
    ~FakePort() override { Close(); }

    bool Open(int32_t port) override {
        // One holder at a time, as an exclusive open of a real line.
        if (open_ || line_.open) return false;
        if (line_.failOpen) {
            lastError_ = line_.openErrno;
            lastErrorDetail_ = line_.openDetail;
            return false;
        }
        int fds[2];
        if (!WakePipeOpen(fds)) return false;
        line_.waitFd = fds[0];
        line_.notifyFd = fds[1];
        line_.open = open_ = true;
        line_.opens++;
        line_.openedPort = port;
        line_.pending = false;
        line_.hungUp = false;
        line_.purged = false;
        lastError_ = 0;
        connecting_ = line_.connectPolls != 0 || line_.connectErrno != 0;
        return true;
    }
    bool OpenPending() override {
        line_.openPendingCalls++;
        if (!open_ || !connecting_) return false;
        if (line_.connectPolls < 0 || pendingCalls_ < line_.connectPolls) {
            ++pendingCalls_;
            return true;
        }
        connecting_ = false;
        if (line_.connectErrno != 0) {
            Close();
            lastError_ = line_.connectErrno;
        }
        return false;
    }
    bool ConfiguresLine() const override { return !line_.gateway; }
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) override {
        line_.baudRate = baudRate;
        line_.byteSize = byteSize;
        line_.parity = parity;
        line_.stopBits = stopBits;
        return open_ && !line_.failConfigure;
    }
    bool EnableRs485() override {
        line_.rs485Requests++;
        if (line_.failRs485) lastError_ = ENOTTY;
        return open_ && !line_.failRs485;
    }
    bool SetTimeouts(int32_t intervalMs) override {
        line_.intervalMs = intervalMs;
        return open_ && !line_.failTimeouts;
    }
    void Purge() override {
        if (!open_) return;
        line_.purged = true;
        line_.purges++;
        line_.pending = false;
        Drain();
    }
    bool WriteAll(const uint8_t* data, size_t size) override {
        if (!open_ || line_.failWrite) return false;
        line_.purgedBeforeWrite = line_.purged;
        line_.written.assign(data, data + size);
        line_.writes++;
        if (!line_.turns.empty()) {
            if (!line_.afterTurns) line_.afterTurns = FakeLine::Turn{line_.reply, line_.answer};
            line_.reply = line_.turns.front().reply;
            line_.answer = std::move(line_.turns.front().answer);
            line_.turns.pop_front();
        } else if (line_.afterTurns) {
            line_.reply = line_.afterTurns->reply;
            line_.answer = std::move(line_.afterTurns->answer);
            line_.afterTurns.reset();
        }
        if (line_.onWrite) line_.onWrite();
        line_.sendingLeft = line_.sendingPolls;
        if (line_.replyOnWrite && line_.reply != FakeLine::Reply::Nothing) line_.Deliver();
        return true;
    }
    int PendingOutput() override {
        line_.pendingOutputCalls++;
        if (!open_) return -1;
        if (line_.sendingLeft == 0) return 0;
        if (line_.sendingLeft > 0) line_.sendingLeft--;
        return static_cast<int>(line_.written.size());
    }
    int BytesWaiting() override {
        line_.bytesWaitingCalls++;
        if (line_.sendingLeft != 0) line_.polledWhileSending = true;
        if (!open_) return -1;
        if (!line_.pending) return 0;
        switch (line_.reply) {
            case FakeLine::Reply::Answer:
            case FakeLine::Reply::AnswerThenHangUp:
            case FakeLine::Reply::Flood:
                return static_cast<int>(line_.answer.size());
            case FakeLine::Reply::LineFailed:
                return -1;
            case FakeLine::Reply::Nothing:
                return 0;
            case FakeLine::Reply::ReadError:
            case FakeLine::Reply::ReadNothing:
                break;
        }
        return 1;
    }
    // The whole answer in the first read after it became pending, then nothing.
    int ReadAvailable(uint8_t* buffer, size_t capacity) override {
        line_.reads++;
        if (!open_) return -1;
        Drain();
        if (line_.hungUp) return -1;
        if (!line_.pending) return 0;
        if (line_.reply == FakeLine::Reply::Flood) return Flood(buffer, capacity);
        line_.pending = false;
        if (line_.reply == FakeLine::Reply::ReadError) return -1;
        if (line_.reply == FakeLine::Reply::AnswerThenHangUp) {
            line_.hungUp = true;
        } else if (line_.reply != FakeLine::Reply::Answer) {
            return 0;
        }
        const size_t n = std::min(capacity, line_.answer.size());
        std::memcpy(buffer, line_.answer.data(), n);
        if (n > 0) line_.lastAnswerRead = std::chrono::steady_clock::now();
        return static_cast<int>(n);
    }
    int WaitHandle() const override { return open_ ? line_.waitFd : -1; }
    void Close() override {
        if (!open_) return;
        WakePipeClose(line_.waitFd);
        WakePipeClose(line_.notifyFd);
        line_.waitFd = line_.notifyFd = -1;
        line_.open = open_ = false;
        line_.closes++;
    }
    bool IsOpen() const override { return open_; }
    int LastError() const override { return lastError_; }
    std::string LastErrorDetail() const override { return lastErrorDetail_; }

private:
    int Flood(uint8_t* buffer, size_t capacity) {
        if (line_.answer.empty() || line_.floodBytes >= line_.floodLimit) {
            line_.pending = false;
            return 0;
        }
        for (size_t i = 0; i < capacity; ++i)
            buffer[i] = line_.answer[(line_.floodBytes + i) % line_.answer.size()];
        line_.floodBytes += capacity;
        // Input stays signalled: the wait handle polls readable throughout.
        if (line_.notifyFd >= 0) WakePipeSignal(line_.notifyFd);
        return static_cast<int>(capacity);
    }
    void Drain() {
        if (line_.waitFd >= 0) WakePipeDrain(line_.waitFd);
    }

    FakeLine& line_;
    bool open_ = false;
    bool connecting_ = false;
    int pendingCalls_ = 0;
    int lastError_ = 0;
    std::string lastErrorDetail_;
};

// The line must outlive every master that uses this factory.
inline PortFactory FakeLine::Factory() {
    return [this](int32_t port) -> std::unique_ptr<SerialPort> {
        portsMade++;
        factoryPort = port;
        return std::make_unique<FakePort>(*this);
    };
}
