// TcpBus: a simulated line served over TCP, as a transparent
// serial-to-Ethernet gateway in front of it serves it.
//
// Start serves the DeviceBus on a pseudo-terminal of its own (a PtyBus, so
// framing by silence, scheduled and paced answers, the adapter's echo and
// every fault are exactly those of the terminal line) and listens on a
// loopback address. A background thread relays, as a gateway does between its
// socket and its serial port: every byte the client sends goes to the line
// as it comes, every byte the line sends goes back to the client. One client
// at a time: a second connection waits in the listen queue until the first
// one ends, and its requests are answered then. Bytes the line sends while
// nobody is connected, or that a client does not read fast enough to leave
// room for, are dropped, as a gateway drops them.
//
// The thread sleeps in poll and never spins; Stop wakes it through an
// eventfd, joins it, closes the connection and the listener, then stops the
// line.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "sim/PtyBus.h"
#include "sim/SimListener.h"

class TcpBus {
public:
    explicit TcpBus(std::shared_ptr<DeviceBus> bus);
    ~TcpBus();  // Stop()
    TcpBus(const TcpBus&) = delete;
    TcpBus& operator=(const TcpBus&) = delete;

    // As PtyBus::SetFrameLog: every frame the line receives and sends. Set it
    // before Start.
    void SetFrameLog(FrameLog log) { line_.SetFrameLog(std::move(log)); }

    // Listens on `host` (a numeric loopback address, see SimListener.h)
    // and `port` (0: one the system picks) and starts serving. Returns true
    // on success. On failure returns false with `*error` set and nothing left
    // open. Fails when already started.
    bool Start(const std::string& host, uint16_t port, std::string* error);

    // Stops serving, joins the thread, closes everything. Safe to call more
    // than once and without Start.
    void Stop();

    // What a master maps a COM number to, e.g. "tcp://127.0.0.1:40123";
    // empty before Start.
    const std::string& Address() const { return address_; }
    uint16_t Port() const { return port_; }

    // The line behind the gateway: its devices and Stats().
    PtyBus& Line() { return line_; }
    DeviceBus& Bus() { return line_.Bus(); }

    // Connections accepted since Start.
    uint64_t Connections() const { return connections_.load(); }

private:
    void Serve();
    void Disconnect();

    PtyBus line_;
    int listenFd_ = -1;
    int clientFd_ = -1;
    int lineFd_ = -1;  // the terminal's device side, as a gateway's serial port
    int stopFd_ = -1;  // eventfd
    std::string address_;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<uint64_t> connections_{0};
};
