// RS232Sync: one serial port opened for one exchange, on termios
// (Rs232_posix.cpp) or on a Win32 COM handle (Rs232_win.cpp). One class on
// both systems: the port factory and everything above it are the same.
//
// Open(n) opens the device the resolver given at construction names for COM
// number n; without a resolver, the system's own port of that number
// (DeviceName). OpenPath opens a device by its path or system name. No call
// waits but WriteAll, which gives up after the frame's time on the wire plus a
// second, so a line held by flow control cannot hang it; PendingOutput then
// tells when the bytes have left. ReadAvailable never waits. Close discards
// only output the line has not sent, so it never waits for a line held by
// flow control. The line is kept 8-bit clean on both systems (no XON/XOFF, no
// byte translation or stripping); hardware flow control and the modem lines
// stay as the driver had them.
//
// On POSIX systems the device is opened read/write without becoming the
// controlling terminal, and must be free: flock(LOCK_EX | LOCK_NB) fails
// while another program of ours (or one that honours the lock) holds it, and
// a scan of /proc (PortHolders.h) finds every other program that has it open,
// whatever it did to keep others out. Only then is the device taken with
// TIOCEXCL, which refuses the opens of other programs (root excepted) until
// Close. An exclusive flag that nobody holds any more (its owner was killed
// while the far end of a pseudo-terminal kept the terminal alive) is taken
// over where the open gets through. The line is made raw; low latency is
// asked of the driver (a driver that refuses is no failure). The descriptor is
// non-blocking, WriteAll waits in poll (never spins), and WaitHandle is the
// descriptor.
//
// On Windows COM number n is the device \\.\COMn (the form that also reaches
// COM10 and above). CreateFileA with share mode 0 opens the port exclusively
// by nature: while another program holds it the open fails with
// ERROR_ACCESS_DENIED, reported as EBUSY. The system does not say who holds a
// port, so LastErrorDetail stays empty. Configure changes the driver's DCB;
// EnableRs485 sets fRtsControl = RTS_CONTROL_TOGGLE, the way a Windows driver
// is told to raise RTS while it sends and drop it after. Input is read
// without waiting (ReadIntervalTimeout = MAXDWORD, both ReadTotal* = 0). A COM
// handle cannot be waited on for input without overlapped I/O, so WaitHandle
// is -1 and the exchange's pump sleeps in slices of a few milliseconds,
// looking at BytesWaiting (ClearCommError's cbInQue) on every pass.
//
// LastError is an errno value on both systems: ENOENT for a port that does
// not exist, EBUSY for one another program holds, EACCES where access is
// refused otherwise, EINVAL for line settings the driver refuses, ENOTTY for
// a device that is no serial port, ETIMEDOUT for a write that did not finish
// in time, and on Windows EIO for any other failure. SystemError() keeps the
// system's own code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serial/SerialPort.h"

class PortHolderWatch;  // PortHolders.h; POSIX systems only

class RS232Sync : public SerialPort {
public:
    using DevicePathResolver = std::function<std::string(int32_t port)>;

    // `resolver` maps a COM number to the device Open opens (the port map);
    // without one Open takes DeviceName. `holderWatch`, shared by the ports of
    // one program, spares the scan for other holders on the opens after the
    // first; without it every open scans. Windows, where nobody can be seen
    // holding a port, has no use for it.
    explicit RS232Sync(DevicePathResolver resolver = {},
                       std::shared_ptr<PortHolderWatch> holderWatch = nullptr);
    ~RS232Sync() override;
    RS232Sync(const RS232Sync&) = delete;
    RS232Sync& operator=(const RS232Sync&) = delete;

    // The resolver's device for `port`, or DeviceName(port); an empty one
    // fails with ENOENT. Otherwise as OpenPath.
    bool Open(int32_t port) override;
    // Opens a device by path (on Windows by its system name, e.g.
    // "\\.\COM3"), exclusively. False, with nothing left open and the
    // device's exclusive flag as it was, when it does not exist (ENOENT),
    // access is refused (EACCES), another program holds it (EBUSY;
    // LastErrorDetail names the programs where the system shows them), it is
    // no serial port (ENOTTY), or this object already holds a port (EBUSY;
    // that one stays open). On POSIX systems also the errno of any other
    // failed call of the open; on Windows EIO.
    bool OpenPath(const std::string& devicePath);

    // Any baud rate above 0, standard or not (termios2 with BOTHER where
    // needed). Data bits 5 to 8, else false. Stop-bit index 1 (1.5 stop bits)
    // is accepted only with 5 data bits, index 2 (two) only with 6 to 8, else
    // false (EINVAL) without asking the driver. Also false (EINVAL) when the
    // driver refuses the settings, and on POSIX systems when it runs a rate
    // more than 3% away from the one asked. The port stays open either way.
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) override;
    // POSIX: TIOCSRS485 as ComposeRs485 (LineControl.h) makes it. Windows:
    // RTS_CONTROL_TOGGLE. False when the driver refuses it; the line is then
    // as it was.
    bool EnableRs485() override;
    // Nothing to set for the silence, which the exchange measures itself; on
    // Windows the read and write time-outs are set again.
    bool SetTimeouts(int32_t intervalMs) override;
    void Purge() override;
    bool WriteAll(const uint8_t* data, size_t size) override;
    // The driver's output queue (TIOCOUTQ, cbOutQue) and, where a Linux UART
    // reports it, its transmitter: 1 while the last character is still being
    // shifted out.
    int PendingOutput() override;
    // -1 when the port has failed (adapter pulled).
    int BytesWaiting() override;
    // A hung-up line (end of file) gives -1 with EIO.
    int ReadAvailable(uint8_t* buffer, size_t capacity) override;
    // The descriptor on POSIX systems; always -1 on Windows (see the top).
    int WaitHandle() const override;
    void Close() override;
    bool IsOpen() const override { return handle_ != kClosed; }
    int LastError() const override { return lastError_; }
    std::string LastErrorDetail() const override { return lastErrorDetail_; }

    // The system's own code of the last call that failed (errno on POSIX
    // systems, GetLastError on Windows); 0 if none.
    unsigned long SystemError() const { return systemError_; }

    // The device path of the last Open, for messages.
    const std::string& DevicePath() const { return devicePath_; }

    // The system's own device of COM number `port`: "\\.\COM3" on Windows,
    // the built-in "/dev/ttyS2" on Linux. Empty for a port below 1.
    static std::string DeviceName(int32_t port);

private:
    static constexpr intptr_t kClosed = -1;

    // Records `error` (an errno value; 0: the one the system's own `code`
    // stands for), `code` and `detail` as the last failure; returns false.
    bool Fail(int error, unsigned long code = 0, std::string detail = {});

    DevicePathResolver resolver_;
    std::shared_ptr<PortHolderWatch> holderWatch_;
    // The descriptor (POSIX) or HANDLE (Windows) of the open port; kClosed,
    // which is also INVALID_HANDLE_VALUE, while closed.
    intptr_t handle_ = kClosed;
    int32_t baudRate_ = 9600;
    int lastError_ = 0;
    unsigned long systemError_ = 0;
    std::string lastErrorDetail_;
    std::string devicePath_;
};
