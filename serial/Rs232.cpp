#include "serial/Rs232.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>
#include <string>
#include <utility>

#include "serial/LineControl.h"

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

}  // namespace

RS232Sync::RS232Sync(DevicePathResolver resolver) : resolver_(std::move(resolver)) {}

RS232Sync::~RS232Sync() { Close(); }

bool RS232Sync::Open(int32_t port) {
    if (IsOpen()) {
        lastError_ = EBUSY;
        return false;
    }
    return OpenPath(resolver_ ? resolver_(port) : std::string());
}

bool RS232Sync::OpenPath(const std::string& devicePath) {
    if (IsOpen()) {
        lastError_ = EBUSY;
        return false;
    }
    devicePath_ = devicePath;
    if (devicePath.empty()) {
        lastError_ = ENOENT;
        return false;
    }

    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    // Root's open passes TIOCEXCL, so a device another program holds with the
    // flag alone would be shared, and Close would strip that program's flag.
    // A driver that cannot report the flag is no failure here.
    int heldExclusive = 0;
    if (ioctl(fd, TIOCGEXCL, &heldExclusive) == 0 && heldExclusive != 0) {
        lastError_ = EBUSY;
        ::close(fd);
        return false;
    }
    // The lock belongs to this open file description: it keeps out a second
    // open from this very process and from root, which TIOCEXCL lets through.
    // "Busy" tells the user more than "try again".
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        lastError_ = (errno == EWOULDBLOCK) ? EBUSY : errno;
        ::close(fd);
        return false;
    }
    // Raw first: it fails with ENOTTY for a path that is no terminal.
    int error = SetRawLine(fd);
    if (error == 0 && ioctl(fd, TIOCEXCL) != 0) error = errno;
    if (error != 0) {
        lastError_ = error;
        ::close(fd);
        return false;
    }
    AskLowLatency(fd);
    Handle = fd;
    return true;
}

bool RS232Sync::Configure(int32_t baudRate, uint8_t byteSize, int32_t parity, int32_t stopBits) {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return false;
    }
    const int error = SetLineParameters(Handle, {baudRate, byteSize, parity, stopBits});
    if (error != 0) {
        lastError_ = error;
        return false;
    }
    baudRate_ = baudRate;
    return true;
}

bool RS232Sync::SetTimeouts(int32_t intervalMs) {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return false;
    }
    intervalMs_ = intervalMs < 1 ? 1 : intervalMs;
    return true;
}

void RS232Sync::Purge() {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return;
    }
    if (tcflush(Handle, TCIOFLUSH) != 0) lastError_ = errno;
}

bool RS232Sync::WriteAll(const uint8_t* data, size_t size) {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return false;
    }
    const auto onWire = std::chrono::milliseconds(static_cast<int64_t>(size) *
                                                  kMaxBitsPerCharacter * 1000 / baudRate_);
    const auto deadline = Clock::now() + onWire + kWriteSlack;
    size_t written = 0;
    while (written < size) {
        const ssize_t count = ::write(Handle, data + written, size - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
            lastError_ = errno;
            return false;
        }
        const int revents = PollUntil(Handle, POLLOUT, deadline);
        if (revents < 0) {
            lastError_ = errno;
            return false;
        }
        if (revents == 0) {
            lastError_ = ETIMEDOUT;
            return false;
        }
        if (!(revents & POLLOUT)) {
            lastError_ = EIO;
            return false;
        }
    }
    return true;
}

int RS232Sync::BytesWaiting() {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return -1;
    }
    int waiting = 0;
    if (ioctl(Handle, FIONREAD, &waiting) != 0) {
        lastError_ = errno;
        return -1;
    }
    return waiting;
}

int RS232Sync::ReadUntilSilence(uint8_t* buffer, size_t capacity) {
    if (!IsOpen()) {
        lastError_ = EBADF;
        return -1;
    }
    const auto interval = std::chrono::milliseconds(intervalMs_ < 1 ? 1 : intervalMs_);
    // Nothing waiting at the start counts as silence from now on, so a call
    // without input returns 0 after one interval instead of blocking.
    auto lastByte = Clock::now();
    if (capacity > INT_MAX) capacity = INT_MAX;
    size_t count = 0;
    while (count < capacity) {
        const ssize_t got = ::read(Handle, buffer + count, capacity - count);
        if (got > 0) {
            count += static_cast<size_t>(got);
            lastByte = Clock::now();
            continue;
        }
        if (got == 0) {
            // End of file on a terminal: the line was hung up (adapter gone).
            if (count > 0) break;
            lastError_ = EIO;
            return -1;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) {
            lastError_ = errno;
            return -1;
        }
        // The silence must last longer than the interval: poll up to its end,
        // then one more read decides.
        const auto silenceEnds = lastByte + interval;
        if (Clock::now() > silenceEnds) break;
        if (PollUntil(Handle, POLLIN, silenceEnds + std::chrono::microseconds(1)) < 0) {
            lastError_ = errno;
            return -1;
        }
    }
    return static_cast<int>(count);
}

void RS232Sync::Close() {
    if (!IsOpen()) return;
    // The exclusive flag belongs to the terminal, not to this descriptor:
    // drop it, or it outlives the close while anyone else keeps the device open.
    ioctl(Handle, TIOCNXCL);
    // close() waits for unsent output to drain, on a real UART up to the
    // driver's closing_wait (30 s by default) while flow control holds the
    // line; after an answer nothing is left to send anyway.
    tcflush(Handle, TCOFLUSH);
    ::close(Handle);
    Handle = -1;
}
