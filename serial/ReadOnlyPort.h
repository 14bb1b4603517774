// ReadOnlyPort: the receiving half of a port, for a listener that must never
// send.
//
// It owns a SerialPort and passes on only the calls that open the line, set
// it up, wait on it, read it and close it. It has no WriteAll, no Purge and
// no PendingOutput: code that holds a ReadOnlyPort, and never the port
// inside it, cannot put a byte on the line nor take one off it that another
// reader of the device would get, whatever it does. The passive line monitor
// holds nothing else. Open takes the device exactly as an exchange does
// (exclusively; a device another program holds is refused), so that no second
// reader on the same adapter splits the bytes with the monitor. Opening a
// serial device sets its modem lines as any open does; with an RS-485
// adapter whose direction follows RTS, EnableRs485 has the driver hold the
// transceiver in receive, since nothing is ever sent.
//
// Every call behaves as the SerialPort call of the same name (SerialPort.h).
// Without a port (a factory that made none) every call fails: Open returns
// false with LastError ENODEV and nothing else changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serial/SerialPort.h"

class ReadOnlyPort final {
public:
    explicit ReadOnlyPort(std::unique_ptr<SerialPort> port);
    ~ReadOnlyPort();  // closes
    ReadOnlyPort(const ReadOnlyPort&) = delete;
    ReadOnlyPort& operator=(const ReadOnlyPort&) = delete;

    bool Open(int32_t port);
    bool OpenPending();
    bool ConfiguresLine() const;
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits);
    bool EnableRs485();
    int BytesWaiting();
    int ReadAvailable(uint8_t* buffer, size_t capacity);
    int WaitHandle() const;
    void Close();
    bool IsOpen() const;
    int LastError() const;
    std::string LastErrorDetail() const;

private:
    std::unique_ptr<SerialPort> port_;
};
