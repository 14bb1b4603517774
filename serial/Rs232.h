// RS232Sync: one serial device opened through termios, for one exchange.
//
// Open maps the COM number to a device path through the resolver given at
// construction, opens it read/write without becoming its controlling
// terminal, and takes it exclusively twice over: TIOCEXCL keeps other opens
// out, flock(LOCK_EX | LOCK_NB) keeps out root and other programs that honour
// the lock. A device that already carries TIOCEXCL counts as busy, since root
// opens it regardless. The line is made raw and 8-bit clean (no echo, no
// canonical mode, no byte translation, no XON/XOFF); hardware flow control and
// the modem lines stay as the driver had them. Low latency is asked of the driver; a
// driver that refuses is no failure.
//
// The descriptor is non-blocking; the blocking calls wait in poll, never
// spin: WriteAll until the driver has taken every byte (it gives up after the
// frame's time on the wire plus a second, so a line held by flow control
// cannot hang it), ReadUntilSilence until the line has been quiet for longer
// than the interval. Close discards output the line has not taken yet (so
// it never waits for a line held by flow control) and drops the exclusive
// flag and the lock.
#pragma once

#include <functional>
#include <string>

#include "serial/SerialPort.h"

class RS232Sync : public SerialPort {
public:
    using DevicePathResolver = std::function<std::string(int32_t port)>;

    explicit RS232Sync(DevicePathResolver resolver);
    ~RS232Sync() override;
    RS232Sync(const RS232Sync&) = delete;
    RS232Sync& operator=(const RS232Sync&) = delete;

    // The resolver's path for `port`; an empty path fails with ENOENT.
    bool Open(int32_t port) override;
    // Opens a device by path; the same rules as Open. LastError after a
    // failure: the errno of open (ENOENT, EACCES, EBUSY from TIOCEXCL...),
    // EBUSY when another open file holds the lock or the exclusive flag or
    // this object already holds a port, ENOTTY when the path is no terminal.
    // A failed open leaves the device's exclusive flag as it was.
    bool OpenPath(const std::string& devicePath);

    // Any baud rate, standard or not (termios2 with BOTHER where needed).
    // Data bits 5 to 8, else false. Stop-bit index 1 (1.5 stop bits) is
    // accepted only with 5 data bits, index 2 (two) only with 6 to 8, else
    // false. Also false (EINVAL) when the driver runs a rate more than 3% away
    // from the one asked.
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) override;
    // An interval below 1 ms counts as 1 ms (a read still ends at the first
    // pause, and never blocks without end).
    bool SetTimeouts(int32_t intervalMs) override;
    void Purge() override;
    bool WriteAll(const uint8_t* data, size_t size) override;
    int BytesWaiting() override;
    // With nothing waiting it returns 0 after one interval. A hung-up line
    // (end of file) gives -1 with EIO unless bytes came before it.
    int ReadUntilSilence(uint8_t* buffer, size_t capacity) override;
    int WaitHandle() const override { return Handle; }
    void Close() override;
    bool IsOpen() const override { return Handle >= 0; }
    int LastError() const override { return lastError_; }

    // The device path of the last Open, for messages.
    const std::string& DevicePath() const { return devicePath_; }

private:
    DevicePathResolver resolver_;
    int Handle = -1;  // file descriptor, -1 while closed
    int intervalMs_ = 0;
    int baudRate_ = 9600;
    int lastError_ = 0;
    std::string devicePath_;
};
