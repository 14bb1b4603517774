// MbtcpBus: a simulated line served behind a Modbus TCP gateway, as a gateway
// between an Ethernet network and an RS-485 line serves it.
//
// Start serves the DeviceBus on a pseudo-terminal of its own (a PtyBus, as
// TcpBus does, so framing by silence, timing, the tap and every fault are
// those of the terminal line) and listens on a loopback address. A background
// thread is the gateway. It takes requests in MBAP framing from its clients
// (transaction id, protocol id 0, length of unit id and PDU, unit id, PDU)
// and is the one master of the line: it puts the requests on it one at a
// time, in the order they came, whichever client sent them, each as an RTU
// frame (the unit id as the address, the PDU, the CRC); it reads what the
// line sends back until the line has been silent for the frame gap, and
// answers the client that asked with the request's transaction id and unit id
// and the device's PDU.
//
//   - No answer byte within the response time-out: the gateway answers
//     exception 0x0B (the function with 0x80, code 0x0B: the target device
//     failed to respond), or nothing when `silent` is set.
//   - A damaged answer (CRC wrong, shorter than address + function + CRC, or
//     from another address): exception 0x0B as well, or nothing when
//     `silent` is set; the client never gets bytes the line garbled.
//   - Unit id 0 is a broadcast: the frame goes on the line, nobody answers,
//     and the gateway keeps the line quiet for the frame gap and
//     kBroadcastTurnaroundMs before the next request.
//   - A client may send requests before its answers came (pipelining): they
//     are carried out in turn and answered in order. Up to
//     kMaxQueuedPerClient wait; the gateway reads no more of a client that
//     has that many waiting or leaves its answers unread.
//   - A header with a protocol id other than 0 or a length outside 2..254
//     closes the connection; what that client still waited for is dropped.
//   - A connection beyond `maxConnections` is accepted and closed at once.
//   - A connection that sent nothing and had nothing waiting for `idleMs`
//     is closed (0: never).
//   - When the line echoes the request (`echo = yes`, an adapter that hears
//     its own transmitter), the gateway skips its own request at the start of
//     what comes back, as a gateway set up for such an adapter does.
//
// Bytes the line sends while no request waits for its answer (a device that
// answers after the time-out) are read and dropped before the next request.
// The thread sleeps in poll and never spins; Stop wakes it through an
// eventfd, joins it, closes every connection and the listener, then stops
// the line.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/PtyBus.h"
#include "sim/SimListener.h"

// The exception code a gateway answers when the device gives no valid answer.
inline constexpr uint8_t kGatewayTargetFailed = 0x0B;

// MBAP header: transaction id, protocol id, length (2 bytes each), unit id.
inline constexpr size_t kMbapHeaderSize = 7;
// The length field counts the unit id and the PDU: 1 + 1..253.
inline constexpr uint16_t kMinMbapLength = 2;
inline constexpr uint16_t kMaxMbapLength = 1 + 253;

struct MbtcpSettings {
    // How long the gateway waits for the first answer byte; never less than
    // the frame gap and MbtcpBus::kBroadcastTurnaroundMs, so the line has
    // taken the request as a frame of its own before the next one goes out.
    int responseTimeoutMs = 1000;
    // No exception 0x0B: a request without a valid answer gets nothing.
    bool silent = false;
    // Connections served at once; further ones are closed when they come.
    int maxConnections = 8;
    // A connection idle this long is closed; 0: never.
    int idleMs = 0;
};

struct MbtcpStats {
    uint64_t connections = 0;      // accepted and served
    uint64_t refused = 0;          // closed at once: maxConnections were open
    uint64_t closedIdle = 0;       // closed after idleMs
    uint64_t closedMalformed = 0;  // closed for a malformed header
    uint64_t requests = 0;         // requests taken from clients
    uint64_t answered = 0;         // device answers passed on
    uint64_t broadcasts = 0;       // unit id 0: put on the line, not answered
    uint64_t noAnswer = 0;         // time-outs (0x0B, or nothing when silent)
    uint64_t damaged = 0;          // damaged answers (0x0B, or nothing when silent)
};

class MbtcpBus {
public:
    static constexpr int kBroadcastTurnaroundMs = 100;
    static constexpr size_t kMaxQueuedPerClient = 16;

    MbtcpBus(std::shared_ptr<DeviceBus> bus, MbtcpSettings settings = {});
    ~MbtcpBus();  // Stop()
    MbtcpBus(const MbtcpBus&) = delete;
    MbtcpBus& operator=(const MbtcpBus&) = delete;

    // As PtyBus::SetFrameLog: every frame the line receives and sends. Set it
    // before Start.
    void SetFrameLog(FrameLog log) { line_.SetFrameLog(std::move(log)); }
    // Called on the gateway's thread with a line of text for each connection
    // opened, refused or closed. Set it before Start.
    void SetEventLog(std::function<void(const std::string&)> log) { eventLog_ = std::move(log); }

    // Listens on `host` (a numeric loopback address, see SimListener.h) and
    // `port` (0: one the system picks) and starts serving. Returns true on
    // success. On failure returns false with `*error` set and nothing left
    // open. Fails when already started.
    bool Start(const std::string& host, uint16_t port, std::string* error);

    // Stops serving, joins the thread, closes everything. Safe to call more
    // than once and without Start.
    void Stop();

    // What a master maps, e.g. "mbtcp://127.0.0.1:40123"; empty before Start.
    const std::string& Address() const { return address_; }
    uint16_t Port() const { return port_; }
    const MbtcpSettings& Settings() const { return settings_; }

    // The line behind the gateway: its devices and Stats().
    PtyBus& Line() { return line_; }
    DeviceBus& Bus() { return line_.Bus(); }

    MbtcpStats Stats() const;
    // Connections open now.
    size_t OpenConnections() const { return open_.load(); }

private:
    using Clock = std::chrono::steady_clock;

    struct Client {
        int fd = -1;
        std::vector<uint8_t> in;   // received, not yet taken as requests
        std::vector<uint8_t> out;  // answers not yet sent
        size_t waiting = 0;        // requests taken and not yet answered
        Clock::time_point lastActivity;
    };
    struct Request {
        uint64_t client = 0;
        uint16_t transaction = 0;
        uint8_t unit = 0;
        std::vector<uint8_t> pdu;
    };

    void Serve();
    void Accept();
    // Reads what client `id` sent and takes the whole requests in it.
    void ReadClient(uint64_t id);
    // Takes whole requests from the client's input; closes it on a bad header.
    void TakeRequests(uint64_t id);
    void Flush(uint64_t id);
    void CloseClient(uint64_t id, const std::string& why);
    // Puts the next request on the line, if the line is free.
    void StartNext(Clock::time_point now);
    // The line has been silent after the answer bytes, or the time-out came.
    void FinishAnswer();
    // Sends `pdu` to the client of the current request, if it is still there.
    void Answer(const std::vector<uint8_t>& pdu);
    // Gives the current request up for `why`: exception 0x0B unless silent.
    void Fail(const char* why);
    void Count(uint64_t MbtcpStats::*counter);
    void Log(const std::string& text);

    PtyBus line_;
    MbtcpSettings settings_;
    std::function<void(const std::string&)> eventLog_;
    int listenFd_ = -1;
    int lineFd_ = -1;  // the terminal's device side, as a gateway's serial port
    int stopFd_ = -1;  // eventfd
    std::string address_;
    uint16_t port_ = 0;
    std::thread thread_;

    // Only the gateway's thread touches these.
    std::map<uint64_t, Client> clients_;
    uint64_t nextClient_ = 1;
    std::deque<Request> queue_;
    std::optional<Request> current_;  // on the line, its answer awaited
    std::vector<uint8_t> sent_;       // the frame of the current request
    std::vector<uint8_t> answer_;     // what came back so far
    bool echoSkipped_ = false;
    Clock::time_point deadline_;  // of the first answer byte
    Clock::time_point lastLineByte_;
    Clock::time_point quietUntil_;  // no request goes out before

    mutable std::mutex statsMutex_;
    MbtcpStats stats_;
    std::atomic<size_t> open_{0};
};
