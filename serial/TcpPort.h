// TcpPort: a line behind a transparent serial-to-Ethernet gateway, for one
// exchange; on POSIX sockets (TcpPort_posix.cpp) or on Winsock
// (TcpPort_win.cpp), one class on both systems, what they do alike in
// TcpPort.cpp.
//
// The gateway passes the bytes of a TCP stream to its serial side and back
// unchanged, so the exchange sends the same RTU frame and reads the answer
// the same way as on a serial device: until the line falls silent. The port
// is named by the text of the port map, "tcp://HOST:PORT" (GatewayAddress.h).
// A numeric address is used as it is; a name is resolved with getaddrinfo,
// which may wait for the name service, and every address it gives is tried
// in turn.
//
// Open starts a non-blocking connect with TCP_NODELAY and returns at once;
// OpenPending tells when the connection is made, so the exchange waits for it
// in its own slices (and can be stopped) as it waits for an answer. Baud
// rate, parity, stop bits and an RS-485 driver are the gateway's own:
// ConfiguresLine is false, Configure accepts anything and changes nothing.
// A connection the gateway closes or resets reads as a failed line (-1 with
// ECONNRESET, or the socket's own error), after the bytes that came before
// it. Writes never raise a signal (SIGPIPE). Close drops what is still unread
// (64 KiB at most, so that a gateway that keeps sending cannot hold it) and
// closes the connection. Failures are errno values on both systems: Winsock's
// codes are mapped to the ones a POSIX system gives for the same failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/GatewayAddress.h"
#include "serial/SerialPort.h"

class TcpPort : public SerialPort {
public:
    // `address`: the text of the port map, "tcp://HOST:PORT".
    explicit TcpPort(std::string address);
    ~TcpPort() override;
    TcpPort(const TcpPort&) = delete;
    TcpPort& operator=(const TcpPort&) = delete;

    // Connects to the address given at construction; the COM number only
    // chose it. True when the connection is made or under way (OpenPending).
    // False, nothing left open, with LastError: EINVAL for a malformed
    // address (LastErrorDetail says what is wrong), ENXIO for a name that
    // does not resolve (detail: the resolver's words), the connect's own
    // errno (ECONNREFUSED, ENETUNREACH, ...), EBUSY when this object is
    // already open.
    bool Open(int32_t port) override;
    // While the connect is under way; when one address fails, the next one
    // the name resolved to is tried.
    bool OpenPending() override;
    bool ConfiguresLine() const override { return false; }
    // Accepted and ignored: the gateway's serial side keeps its own settings.
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) override;
    // Refused with ENOTTY: the gateway drives its own transceiver.
    bool EnableRs485() override;
    bool SetTimeouts(int32_t intervalMs) override;
    // Discards what has been received, 64 KiB at most (a gateway that keeps
    // sending cannot hold it); sent bytes are the network's.
    void Purge() override;
    // False with the socket's errno (EPIPE, ECONNRESET when the gateway
    // dropped the connection) or ETIMEDOUT when the socket takes no byte for
    // a second.
    bool WriteAll(const uint8_t* data, size_t size) override;
    // 0 once the socket has taken the frame: what the gateway's serial side
    // still has to send cannot be seen from here. -1 while not connected.
    int PendingOutput() override;
    int BytesWaiting() override;
    int ReadAvailable(uint8_t* buffer, size_t capacity) override;
    // POSIX: the socket; while the connect is under way, a descriptor that
    // polls readable when it ends. Windows: the socket's handle as a number,
    // which WSAPoll and select take (readable when input waits, and in the
    // failed set when a connect failed); the exchange's pumps there sleep in
    // slices and wait on no handle. -1 while closed.
    int WaitHandle() const override;
    void Close() override;
    // From a successful Open until Close or a failed connect.
    bool IsOpen() const override { return socket_ >= 0; }
    int LastError() const override { return lastError_; }
    std::string LastErrorDetail() const override { return lastErrorDetail_; }

    const std::string& Address() const { return address_; }

    // What Purge and Close read off and throw away at most. A gateway that
    // sends on and on would otherwise keep them reading for ever; past the
    // budget the rest is left (a Close then ends in a reset, which such a
    // gateway earns).
    static constexpr size_t kDrainBudget = 64 * 1024;

private:
    // One address the name resolved to, in the system's own form; defined by
    // each system's file.
    struct Candidate;

    // Connects to the candidates from `next_` on until one connects or is
    // under way. False when none is left; lastError_ is the last failure.
    bool ConnectNext();
    bool Fail(int error, std::string detail = {});
    int FailedLine(int error);  // Fail, then -1
    // Whether the port may exchange bytes; sets EBADF or ENOTCONN when not.
    bool Connected();
    // Reads off what has come, kDrainBudget at most (each system's file).
    void DrainInput();
    void CloseSocket();

    std::string address_;
    std::vector<Candidate> candidates_;
    size_t next_ = 0;
    intptr_t socket_ = -1;  // a descriptor (POSIX) or a SOCKET (Windows); -1 while closed
    bool connecting_ = false;
    // POSIX: an epoll that sees the socket's connect end, made when first
    // waited on; -1 when none. Windows makes none.
    int connectWatch_ = -1;
    int lastError_ = 0;
    std::string lastErrorDetail_;
};
