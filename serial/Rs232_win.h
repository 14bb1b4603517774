// RS232Sync on Windows: one COM port opened through the Win32 file API, for
// one exchange. The build takes this header and Rs232_win.cpp in place of
// Rs232.h and Rs232.cpp; the class keeps its name, so the port factory and
// everything above it are the same on both systems.
//
// COM number n is the system's device \\.\COMn (the form that also reaches
// COM10 and above); the "ports" section of settings.ini names POSIX devices
// and is not read here. CreateFileA with share mode 0 opens the port
// exclusively by nature: while another program holds it the open fails with
// ERROR_ACCESS_DENIED, which is reported as EBUSY. The system does not say who
// holds a port, so LastErrorDetail stays empty.
//
// Configure reads the driver's DCB (GetCommState) and changes the baud rate,
// the data bits, the parity and the stop bits; hardware flow control and the
// modem lines stay as the driver had them. As on Linux, where the line is
// made raw, the line is kept 8-bit clean: no XON/XOFF in either direction and
// no stripping of zero bytes (both would eat bytes of a Modbus frame).
// EnableRs485 sets fRtsControl = RTS_CONTROL_TOGGLE, the way a Windows driver
// is told to raise RTS while it sends and drop it after, which switches an
// RS-485 transceiver.
//
// No call waits but WriteAll. Input is read without waiting: the read
// time-outs (COMMTIMEOUTS) are ReadIntervalTimeout = MAXDWORD and both
// ReadTotal* = 0, so ReadFile returns at once with what waits. A COM handle
// cannot be waited on for input without overlapped I/O, so WaitHandle is -1
// and the exchange's pump sleeps in slices of at most 5 ms, looking at
// BytesWaiting (ClearCommError's cbInQue) on every pass. WriteAll gives up
// after the frame's time on the wire plus a second (the write time-outs), so
// a line held by flow control cannot hang it; PendingOutput (cbOutQue) then
// tells when the bytes have left. Close throws away output the line has not
// sent, so it never waits for a line held by flow control.
//
// LastError is an errno value made from the system's error code: ENOENT for a
// COM port that does not exist, EBUSY for one another program holds, EACCES
// where access is refused otherwise, EINVAL for line settings the driver
// refuses, ENOTTY for a device that is no serial port, ETIMEDOUT for a write
// that did not finish in time, EIO for everything else. SystemError() keeps
// the system's own code.
#pragma once

#include <cstdint>
#include <string>

#include "serial/SerialPort.h"

class RS232Sync : public SerialPort {
public:
    RS232Sync() = default;
    ~RS232Sync() override;
    RS232Sync(const RS232Sync&) = delete;
    RS232Sync& operator=(const RS232Sync&) = delete;

    // Opens \\.\COM<port>. False for a port below 1 (ENOENT), and as OpenPath.
    bool Open(int32_t port) override;
    // Opens a device by its Win32 name (e.g. "\\.\COM3"), exclusively, and
    // sets the read and write time-outs. False, with nothing left open, when
    // it does not exist (ENOENT), another program holds it (EBUSY), it is no
    // serial port (ENOTTY), its time-outs cannot be set, or this object
    // already holds a port (EBUSY; that one stays open).
    bool OpenPath(const std::string& devicePath);

    // Data bits 5 to 8, else false. Stop-bit index 1 (1.5 stop bits) is
    // accepted only with 5 data bits, index 2 (two) only with 6 to 8, a baud
    // rate only above 0, else false (EINVAL) without asking the driver; also
    // false when the driver refuses the DCB. The port stays open either way.
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) override;
    // RTS_CONTROL_TOGGLE; false when the driver refuses it (the DCB is then
    // as it was).
    bool EnableRs485() override;
    // Sets the time-outs again; the exchange measures the silence itself.
    bool SetTimeouts(int32_t intervalMs) override;
    // PurgeComm of both queues.
    void Purge() override;
    bool WriteAll(const uint8_t* data, size_t size) override;
    // cbOutQue of ClearCommError: what the driver still has to send.
    int PendingOutput() override;
    // cbInQue of ClearCommError; -1 when the port has failed (adapter pulled).
    int BytesWaiting() override;
    int ReadAvailable(uint8_t* buffer, size_t capacity) override;
    // No descriptor to wait on: always -1 (see the top).
    int WaitHandle() const override { return -1; }
    void Close() override;
    bool IsOpen() const override { return handle_ != nullptr; }
    int LastError() const override { return lastError_; }

    // The system's error code (GetLastError) of the last call that failed; 0
    // if none.
    unsigned long SystemError() const { return systemError_; }

    // The device name of the last Open, for messages.
    const std::string& DevicePath() const { return devicePath_; }

    // The Win32 device name of COM number `port`: "\\.\COM3". Empty for a
    // port below 1.
    static std::string DeviceName(int32_t port);

private:
    // Records the system's error `code` as LastError (through its errno) and
    // returns false.
    bool Fail(unsigned long code);
    bool FailWith(int error, unsigned long code = 0);
    bool ApplyTimeouts();

    void* handle_ = nullptr;  // the COM port's HANDLE, nullptr while closed
    int32_t baudRate_ = 9600;
    int lastError_ = 0;
    unsigned long systemError_ = 0;
    std::string devicePath_;
};
