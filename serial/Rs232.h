// RS232Sync: one serial device opened through termios, for one exchange.
//
// Open maps the COM number to a device path through the resolver given at
// construction and opens it read/write without becoming its controlling
// terminal. The device must be free: flock(LOCK_EX | LOCK_NB) fails while
// another program of ours (or one that honours the lock) holds it, and a scan
// of /proc (PortHolders.h) finds every other program that has it open,
// whatever it did to keep others out. Only then is the device taken with
// TIOCEXCL, which refuses the opens of other programs (root excepted) until
// Close. An exclusive flag that nobody holds any more (its owner was killed
// while the far end of a pseudo-terminal kept the terminal alive) is taken
// over where the open gets through. The line is made raw and 8-bit clean (no
// echo, no canonical mode, no byte translation, no XON/XOFF); hardware flow
// control and the modem lines stay as the driver had them. Low latency is
// asked of the driver; a driver that refuses is no failure.
//
// The descriptor is non-blocking. WriteAll waits in poll (never spins) until
// the driver has taken every byte, and gives up after the frame's time on the
// wire plus a second, so a line held by flow control cannot hang it;
// PendingOutput then tells when the bytes have left. ReadAvailable never
// waits. Close discards only output the line has not sent (so it never waits
// for a line held by flow control) and drops the exclusive flag and the lock.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "serial/PortHolders.h"
#include "serial/SerialPort.h"

class RS232Sync : public SerialPort {
public:
    using DevicePathResolver = std::function<std::string(int32_t port)>;

    // `holderWatch`, shared by the ports of one program, spares the scan for
    // other holders on the opens after the first; without it every open scans.
    explicit RS232Sync(DevicePathResolver resolver,
                       std::shared_ptr<PortHolderWatch> holderWatch = nullptr);
    ~RS232Sync() override;
    RS232Sync(const RS232Sync&) = delete;
    RS232Sync& operator=(const RS232Sync&) = delete;

    // The resolver's path for `port`; an empty path fails with ENOENT.
    bool Open(int32_t port) override;
    // Opens a device by path; the same rules as Open. LastError after a
    // failure: the errno of open (ENOENT, EACCES, EBUSY from an exclusive
    // flag...), EBUSY when another open file holds the lock, another program
    // holds the device open (LastErrorDetail names them) or this object
    // already holds a port, ENOTTY when the path is no terminal. A failed open
    // leaves the device's exclusive flag as it was.
    bool OpenPath(const std::string& devicePath);

    // Any baud rate, standard or not (termios2 with BOTHER where needed).
    // Data bits 5 to 8, else false. Stop-bit index 1 (1.5 stop bits) is
    // accepted only with 5 data bits, index 2 (two) only with 6 to 8, else
    // false. Also false (EINVAL) when the driver runs a rate more than 3% away
    // from the one asked.
    bool Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) override;
    // TIOCSRS485 as ComposeRs485 (LineControl.h) makes it.
    bool EnableRs485() override;
    // Nothing to set: the exchange measures the silence itself.
    bool SetTimeouts(int32_t intervalMs) override;
    void Purge() override;
    bool WriteAll(const uint8_t* data, size_t size) override;
    // The driver's output queue (TIOCOUTQ) and, where the UART reports it,
    // its transmitter: 1 while the last character is still being shifted out.
    int PendingOutput() override;
    int BytesWaiting() override;
    // A hung-up line (end of file) gives -1 with EIO.
    int ReadAvailable(uint8_t* buffer, size_t capacity) override;
    int WaitHandle() const override { return Handle; }
    void Close() override;
    bool IsOpen() const override { return Handle >= 0; }
    int LastError() const override { return lastError_; }
    std::string LastErrorDetail() const override { return lastErrorDetail_; }

    // The device path of the last Open, for messages.
    const std::string& DevicePath() const { return devicePath_; }

private:
    bool Refuse(int fd, int error, std::string detail = {});

    DevicePathResolver resolver_;
    std::shared_ptr<PortHolderWatch> holderWatch_;
    int Handle = -1;  // file descriptor, -1 while closed
    int baudRate_ = 9600;
    int lastError_ = 0;
    std::string lastErrorDetail_;
    std::string devicePath_;
};
