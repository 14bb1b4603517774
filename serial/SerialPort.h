// SerialPort: what one Modbus exchange needs of a serial line.
//
// The Modbus master talks to this interface only, never to termios: RS232Sync
// is the real line, TcpPort a line behind a serial-to-Ethernet gateway,
// MbtcpPort (modbus/) one behind a Modbus TCP gateway, the simulated bus can
// stand in for any of them in tests. One object serves one exchange: Open
// (then OpenPending until the port is ready, where the open has to wait for
// a connection), Configure (EnableRs485 where the line asks for it) unless
// the port says the line is configured at its far end (ConfiguresLine),
// SetTimeouts, then Purge, WriteAll, PendingOutput until the frame is on the
// wire, BytesWaiting / WaitHandle / ReadAvailable, and Close (the destructor
// closes too); a port that KeepsConnection may serve the next exchange of
// the same operation from Purge on. No call but WriteAll waits: the exchange
// does its own waiting, so that it can keep the front end alive and see Stop
// at any moment. Every call on a closed port fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Opens COM number `port` exclusively. False when it does not exist, may
    // not be opened, is held by anyone else, or this object already holds a
    // port (that one then stays open and unchanged).
    virtual bool Open(int32_t port) = 0;

    // After an Open that returned true: true while the port still waits for
    // its far end to take the connection (a network gateway); WaitHandle then
    // polls readable once the connection is made or has failed. False once
    // the port is ready, and also when the connection failed: the port is
    // then closed and LastError says why (ECONNREFUSED, ...). Never waits.
    // A port that is ready when Open returns (a serial device) always says
    // false.
    virtual bool OpenPending() { return false; }

    // Whether Configure and EnableRs485 act on the line. False for a network
    // gateway, whose serial side keeps the baud rate, format and driver mode
    // it was set up with; the exchange then calls neither.
    virtual bool ConfiguresLine() const { return true; }

    // Sets baud rate, data bits, parity index (0 none, 1 odd, 2 even, other:
    // none) and stop-bit index (0 one, 1 one and a half, 2 two, other: one).
    // False when the line cannot take them; the port stays open.
    virtual bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity,
                           int32_t stopBits) = 0;

    // Asks the driver to drive the RS-485 transceiver's direction itself
    // (RTS on while sending, off after). False when it refuses; the port
    // stays open and the line as it was.
    virtual bool EnableRs485() = 0;

    // Prepares the port for answers that end at a silence of `intervalMs`
    // (the exchange measures the silence itself). False when the port cannot
    // take it; the port stays open.
    virtual bool SetTimeouts(int32_t intervalMs) = 0;

    // Throws away unread input and unsent output.
    virtual void Purge() = 0;

    // Hands all `size` bytes to the driver, blocking until it has taken them
    // (not until they are on the wire: see PendingOutput). False when the
    // write fails or stops short.
    virtual bool WriteAll(const uint8_t* data, size_t size) = 0;

    // Bytes handed to the driver that the line has not sent yet; 0 once the
    // last one is on the wire, and also when the driver cannot tell. -1 when
    // the line has failed.
    virtual int PendingOutput() = 0;

    // Number of bytes waiting in the input queue; -1 when the line has failed
    // (for example a USB adapter that was pulled).
    virtual int BytesWaiting() = 0;

    // Takes what waits in the input queue, at most `capacity` bytes, without
    // waiting for more. Returns the count, 0 when nothing waits, -1 when the
    // read failed or the line was hung up.
    virtual int ReadAvailable(uint8_t* buffer, size_t capacity) = 0;

    // A descriptor that polls readable when input waits (or the line fails),
    // so a waiter can sleep instead of spinning; -1 while closed.
    virtual int WaitHandle() const = 0;

    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // errno of the last call that failed (0 if none), so that a front end can
    // tell the user why, e.g. EACCES: not in the dialout group.
    virtual int LastError() const = 0;

    // Whether the port is worth keeping open from one exchange of an
    // operation to the next: a connection to a gateway that takes it once
    // per operation, not once per request. False for a serial device, which
    // is opened for every exchange.
    virtual bool KeepsConnection() const { return false; }

    // Whether ReadAvailable hands over what passes on the line, whoever sent
    // it, so that a listener hears the line. False for a port that hands over
    // only the answers to its own requests (a Modbus TCP gateway's).
    virtual bool HearsLine() const { return true; }

    // Where the port carries the RTU frames it is given in a form of its own
    // (a Modbus TCP gateway: MBAP header and PDU, no CRC), the bytes that go
    // on the wire: of `frame` as the next WriteAll sends it, and of the last
    // answer ReadAvailable handed over as it came (empty before one). A port
    // that sends and receives frames as they are gives `frame` itself and an
    // empty answer, and the journal shows the frames.
    virtual std::vector<uint8_t> WireRequest(const std::vector<uint8_t>& frame) const {
        return frame;
    }
    virtual std::vector<uint8_t> WireAnswer() const { return {}; }

    // Sets where the port tells what it did on its own that the journal
    // should show (a late answer it dropped, a malformed one); one line of
    // text each, in the user's words. An empty function (the default) drops
    // them.
    virtual void SetTraceHandler(std::function<void(const std::string& line)> /*handler*/) {}

    // What the port can add in words to LastError, e.g. the programs that
    // hold a busy device ("1234 (minicom)"); empty when nothing.
    virtual std::string LastErrorDetail() const { return {}; }
};
