// MbtcpPort: a line behind a gateway that speaks Modbus TCP on its network
// side, for every exchange of an operation; one class on every system, its
// connection a TcpPort (POSIX sockets or Winsock, TcpPort_posix.cpp and
// TcpPort_win.cpp).
//
// The exchange above it knows only RTU frames, and this port keeps it so:
// WriteAll takes the RTU frame the master built, checks and strips its CRC
// and sends the PDU behind an MBAP header (a transaction id that grows by one
// with every request, protocol 0, the length of unit and PDU, the slave
// address as unit id). What comes back is read as MBAP frames; the one with
// the request's transaction id and unit is handed to ReadAvailable as the
// RTU frame the device would have sent (unit, PDU, a CRC computed here), all
// of it at once, so the answer ends by the silence after it as on a line.
// Any other frame (a late answer to an earlier request, another unit's, the
// answer sent twice) is dropped: the first of a connection is told to the
// trace handler with its bytes, the rest are counted and their number told
// once, when the connection is closed, so that a gateway sending frames
// without end costs the journal two lines. A broadcast (unit 0) has no
// answer to wait for. A call takes at most kPassBytes off the connection
// (BytesWaiting, ReadAvailable and Purge each read once): however fast the
// gateway sends, the exchange above gets its turn to see its time-out and
// Stop, and what is held stays bounded. A frame whose header cannot be an answer (protocol other than
// 0, a length below 2 or above the largest PDU) leaves the stream without a
// frame boundary to trust: the line fails (-1, EPROTO) and stays failed.
//
// The port is named by the text of the port map, "mbtcp://HOST[:PORT]"
// (GatewayAddress.h, port 502 when none is given). It keeps its connection
// from one exchange to the next (KeepsConnection); a connection the gateway
// closed reads as a failed line (-1, ECONNRESET), after which the owner opens
// the port again. Baud rate, format and RS-485 driver are the gateway's own,
// as for TcpPort. Failures are errno values.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "serial/GatewayAddress.h"
#include "serial/SerialPort.h"
#include "serial/TcpPort.h"

class MbtcpPort : public SerialPort {
public:
    // `address`: the text of the port map, "mbtcp://HOST[:PORT]".
    explicit MbtcpPort(std::string address);
    ~MbtcpPort() override;
    MbtcpPort(const MbtcpPort&) = delete;
    MbtcpPort& operator=(const MbtcpPort&) = delete;

    // As TcpPort::Open: true when the connection is made or under way; false,
    // nothing left open, with EINVAL and the reason in LastErrorDetail for a
    // malformed address, ENXIO for a name that does not resolve, the
    // connect's errno, EBUSY when already open.
    bool Open(int32_t port) override;
    bool OpenPending() override;
    bool ConfiguresLine() const override { return false; }
    bool KeepsConnection() const override { return true; }
    // Only the answers to its own requests come back.
    bool HearsLine() const override { return false; }
    // Accepted and ignored, as by TcpPort.
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) override;
    // Refused with ENOTTY: the gateway drives its own transceiver.
    bool EnableRs485() override;
    bool SetTimeouts(int32_t intervalMs) override;
    // Drops an answer not yet read and every whole frame that has come; a
    // frame still coming stays, to be told from the next answer by its
    // transaction id.
    void Purge() override;
    // `data` must be one RTU frame (address, function, data, a good CRC):
    // anything else is refused with EINVAL and nothing is sent. Otherwise as
    // TcpPort::WriteAll; the transaction id is used up only by a frame sent.
    bool WriteAll(const uint8_t* data, size_t size) override;
    int PendingOutput() override;
    // The size of the answer ready to be read (0 until the whole MBAP frame
    // of the request's answer is in); -1 once the line has failed and no
    // answer is left.
    int BytesWaiting() override;
    int ReadAvailable(uint8_t* buffer, size_t capacity) override;
    int WaitHandle() const override;
    void Close() override;
    bool IsOpen() const override { return link_.IsOpen(); }
    int LastError() const override;
    std::string LastErrorDetail() const override;

    // The MBAP frame of `frame` with the transaction id its WriteAll gives;
    // `frame` itself when it is no RTU frame.
    std::vector<uint8_t> WireRequest(const std::vector<uint8_t>& frame) const override;
    std::vector<uint8_t> WireAnswer() const override { return wireAnswer_; }
    void SetTraceHandler(std::function<void(const std::string& line)> handler) override {
        trace_ = std::move(handler);
    }

    const std::string& Address() const { return address_; }
    // The transaction id of the last request sent (0 before the first).
    uint16_t Transaction() const { return transaction_; }

    // MBAP header: transaction id (2), protocol id (2), length (2), unit (1);
    // the length counts the unit and the PDU.
    static constexpr size_t kHeaderSize = 2 + 2 + 2 + 1;
    // Unit and PDU at most: the unit and the largest PDU (253 bytes).
    static constexpr uint16_t kMaxLength = 1 + 253;
    // Unit and a function code at least.
    static constexpr uint16_t kMinLength = 1 + 1;
    // What one call reads off the connection at most: some frames of the
    // largest size, far more than an answer.
    static constexpr size_t kPassBytes = 8192;

private:
    // Reads what the connection has and takes the whole frames off the
    // stream. False once the line has failed (the failure is kept).
    bool Pump();
    void Trace(const std::string& line) const {
        if (trace_) trace_(line);
    }
    void ResetStream();
    // A whole frame that is not the awaited answer: counted, the first told.
    void DropStray(const uint8_t* frame, size_t size);
    // Tells how many were dropped, when more than the first; starts anew.
    void TellStrays();

    std::string address_;
    TcpPort link_;
    uint16_t transaction_ = 0;
    bool awaiting_ = false;        // a request is out whose answer has not come
    uint8_t unit_ = 0;             // of that request
    std::vector<uint8_t> stream_;  // bytes read but not yet a whole frame
    std::vector<uint8_t> answer_;  // the answer as an RTU frame, not yet read
    size_t answerRead_ = 0;
    std::vector<uint8_t> wireAnswer_;
    uint64_t strays_ = 0;  // frames dropped on this connection
    bool failed_ = false;  // the line failed: closed by the gateway, or a bad frame
    int error_ = 0;        // this port's own failure; the connection's otherwise
    std::string detail_;
    std::function<void(const std::string& line)> trace_;
};
