#include "serial/Rs232.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <string>
#include <utility>

#include "serial/LineControl.h"
#include "serial/PortHolders.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bits on the wire per character at most: start, 8 data, parity, 2 stop.
constexpr int64_t kMaxBitsPerCharacter = 1 + 8 + 1 + 2;
// Slack on top of the time the frame takes on the wire, for the driver and
// the scheduler; a write that needs more than this is stuck (hardware flow
// control with CTS held down, a stalled adapter).
constexpr std::chrono::milliseconds kWriteSlack{1000};

// Waits for `events` on `fd` until `deadline`. Returns poll's revents, 0 when
// the deadline passed, -1 on a failure other than a signal.
int PollUntil(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const auto nanoseconds =
            std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(nanoseconds.count())};
        pollfd entry{fd, events, 0};
        const int ready = ppoll(&entry, 1, &timeout, nullptr);
        if (ready > 0) return entry.revents;
        if (ready < 0 && errno != EINTR) return -1;
    }
}

int Fd(intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

RS232Sync::RS232Sync(DevicePathResolver resolver, std::shared_ptr<PortHolderWatch> holderWatch)
    : resolver_(std::move(resolver)), holderWatch_(std::move(holderWatch)) {}

RS232Sync::~RS232Sync() { Close(); }

std::string RS232Sync::DeviceName(int32_t port) {
    if (port < 1) return {};
    return "/dev/ttyS" + std::to_string(port - 1);
}

bool RS232Sync::Fail(int error, unsigned long code, std::string detail) {
    lastError_ = error;
    // Here the system's code is the errno itself.
    systemError_ = code != 0 ? code : static_cast<unsigned long>(error);
    lastErrorDetail_ = std::move(detail);
    return false;
}

bool RS232Sync::Open(int32_t port) {
    if (IsOpen()) return Fail(EBUSY);
    return OpenPath(resolver_ ? resolver_(port) : DeviceName(port));
}

int RS232Sync::WaitHandle() const { return static_cast<int>(handle_); }

bool RS232Sync::OpenPath(const std::string& devicePath) {
    // Closes what this open got so far and records the failure.
    const auto Refuse = [this](int fd, int error, std::string detail = {}) {
        if (fd >= 0) ::close(fd);
        return Fail(error, 0, std::move(detail));
    };
    if (IsOpen()) return Refuse(-1, EBUSY);
    devicePath_ = devicePath;
    if (devicePath.empty()) return Refuse(-1, ENOENT);

    if (holderWatch_) holderWatch_->BeforeOwnOpen();
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // An exclusive flag refuses the open itself: say who holds the device
        // when it can be seen.
        struct stat node {};
        if (error == EBUSY && stat(devicePath.c_str(), &node) == 0 && S_ISCHR(node.st_mode)) {
            return Refuse(-1, error, DescribePortHolders(OtherPortHolders(node.st_rdev)));
        }
        return Refuse(-1, error);
    }
    // Asked before anything else, so that nothing below acts on a file or a
    // device that is no terminal.
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) return Refuse(fd, errno);
    // A device in the kernel's first state (an adapter just plugged in)
    // echoes what it receives: on a line that would send the line's own
    // bytes back onto it while the checks below run. Echo goes off at once;
    // a device that turns out to be another program's gets its settings back.
    const bool echoed = (attributes.c_lflag & (ECHO | ECHONL)) != 0;
    if (echoed) {
        termios quiet = attributes;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
        tcsetattr(fd, TCSANOW, &quiet);
    }
    const auto refuseHeld = [&](int error, std::string detail) {
        if (echoed) tcsetattr(fd, TCSANOW, &attributes);
        return Refuse(fd, error, std::move(detail));
    };
    struct stat device {};
    if (fstat(fd, &device) != 0) return refuseHeld(errno, {});

    // The lock belongs to this open file description: it keeps out a second
    // open from this very process, which the scan below does not look at.
    // "Busy" tells the user more than "try again".
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = (errno == EWOULDBLOCK) ? EBUSY : errno;
        return refuseHeld(error, DescribePortHolders(OtherPortHolders(device.st_rdev)));
    }
    // Another master on the line, or a program that merely has the device
    // open, must not see our frames nor send between them.
    const std::vector<PortHolder> holders =
        holderWatch_ ? holderWatch_->HoldersAfterOwnOpen(devicePath, device.st_rdev)
                     : OtherPortHolders(device.st_rdev);
    if (!holders.empty()) return refuseHeld(EBUSY, DescribePortHolders(holders));
    // Nobody else holds the device now, so an exclusive flag still set on it
    // was left by a program that ended: setting it again takes it over.
    int error = SetRawLine(fd);
    if (error == 0 && ioctl(fd, TIOCEXCL) != 0) error = errno;
    if (error != 0) return Refuse(fd, error);
    AskLowLatency(fd);
    handle_ = fd;
    lastError_ = 0;
    systemError_ = 0;
    lastErrorDetail_.clear();
    return true;
}

bool RS232Sync::Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) {
    if (!IsOpen()) return Fail(EBADF);
    const int error = SetLineParameters(Fd(handle_), {baudRate, byteSize, parity, stopBits});
    if (error != 0) return Fail(error);
    baudRate_ = baudRate;
    return true;
}

bool RS232Sync::EnableRs485() {
    if (!IsOpen()) return Fail(EBADF);
    const int error = SetRs485Mode(Fd(handle_));
    if (error != 0) return Fail(error);
    return true;
}

bool RS232Sync::SetTimeouts(int32_t /*intervalMs*/) {
    if (!IsOpen()) return Fail(EBADF);
    return true;
}

void RS232Sync::Purge() {
    if (!IsOpen()) {
        Fail(EBADF);
        return;
    }
    if (tcflush(Fd(handle_), TCIOFLUSH) != 0) Fail(errno);
}

bool RS232Sync::WriteAll(const uint8_t* data, size_t size) {
    if (!IsOpen()) return Fail(EBADF);
    const auto onWire = std::chrono::milliseconds(static_cast<int64_t>(size) *
                                                  kMaxBitsPerCharacter * 1000 / baudRate_);
    const auto deadline = Clock::now() + onWire + kWriteSlack;
    size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(Fd(handle_), data + written, size - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            return Fail(errno);
        }
        const int revents = PollUntil(Fd(handle_), POLLOUT, deadline);
        if (revents < 0) {
            return Fail(errno);
        }
        if (revents == 0) return Fail(ETIMEDOUT);
        if (!(revents & POLLOUT)) return Fail(EIO);
    }
    return true;
}

int RS232Sync::BytesWaiting() {
    if (!IsOpen()) return Fail(EBADF), -1;
    int waiting = 0;
    if (ioctl(Fd(handle_), FIONREAD, &waiting) != 0) return Fail(errno), -1;
    return waiting;
}

int RS232Sync::PendingOutput() {
    if (!IsOpen()) return Fail(EBADF), -1;
    int queued = 0;
    if (ioctl(Fd(handle_), TIOCOUTQ, &queued) != 0) return Fail(errno), -1;
    if (queued > 0) return queued;
    // An empty queue may still leave a character in the UART's shift
    // register; drivers that cannot tell (USB adapters, pseudo-terminals)
    // refuse the call, and then the queue is all there is to know.
    unsigned int status = 0;
    if (ioctl(Fd(handle_), TIOCSERGETLSR, &status) == 0 && !(status & TIOCSER_TEMT)) return 1;
    return 0;
}

int RS232Sync::ReadAvailable(uint8_t* buffer, size_t capacity) {
    if (!IsOpen()) return Fail(EBADF), -1;
    if (capacity > INT_MAX) capacity = INT_MAX;
    size_t count = 0;
    while (count < capacity) {
        const ssize_t got = ::read(Fd(handle_), buffer + count, capacity - count);
        if (got > 0) {
            count += static_cast<size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        // End of file on a terminal: the line was hung up (adapter gone).
        if (count > 0) break;
        const int error = got == 0 ? EIO : errno;
        return Fail(error), -1;
    }
    return static_cast<int>(count);
}

void RS232Sync::Close() {
    if (!IsOpen()) return;
    // The exclusive flag belongs to the terminal, not to this descriptor:
    // drop it, or it outlives the close while anyone else keeps the device open.
    ioctl(Fd(handle_), TIOCNXCL);
    // close() waits for unsent output to drain, on a real UART up to the
    // driver's closing_wait (30 s) while flow control holds the line. Only
    // what the line has not sent is thrown away: a frame it has taken whole
    // belongs to the far end, even if the far end has not read it yet.
    int queued = 0;
    if (ioctl(Fd(handle_), TIOCOUTQ, &queued) != 0 || queued > 0) tcflush(Fd(handle_), TCOFLUSH);
    ::close(Fd(handle_));
    handle_ = kClosed;
}
