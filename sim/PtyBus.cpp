#include "sim/PtyBus.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "sim/DeviceLink.h"

namespace {

using Clock = std::chrono::steady_clock;

// The longest RTU frame is 256 bytes; anything far beyond is line noise.
constexpr size_t kMaxRequestBytes = 4096;

timespec ToTimespec(Clock::duration d) {
    if (d < Clock::duration::zero()) d = Clock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

Clock::duration FromMs(double ms) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

PtyBus::PtyBus(std::shared_ptr<DeviceBus> bus) : bus_(std::move(bus)) {}

PtyBus::~PtyBus() { Stop(); }

bool PtyBus::Start(const std::string& linkPath, std::string* error) {
    if (thread_.joinable()) {
        *error = "the bus is already being served";
        return false;
    }
    auto fail = [&](const std::string& what) {
        *error = what;
        CloseFd(masterFd_);
        CloseFd(slaveFd_);
        CloseFd(stopFd_);
        slavePath_.clear();
        return false;
    };

    if (openpty(&masterFd_, &slaveFd_, nullptr, nullptr, nullptr) != 0) {
        return fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    }
    fcntl(masterFd_, F_SETFD, FD_CLOEXEC);
    fcntl(slaveFd_, F_SETFD, FD_CLOEXEC);
    // Non-blocking, so that a master that stops reading cannot wedge the
    // thread in write() where Stop could not reach it.
    fcntl(masterFd_, F_SETFL, fcntl(masterFd_, F_GETFL) | O_NONBLOCK);

    std::array<char, 128> name{};
    if (ptsname_r(masterFd_, name.data(), name.size()) != 0) {
        return fail(std::string("cannot name the pseudo-terminal: ") + std::strerror(errno));
    }
    slavePath_ = name.data();

    // A raw line from the start: a master that configures the port itself
    // changes these anyway, but one that does not must get bytes untouched.
    termios tio{};
    if (tcgetattr(slaveFd_, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(slaveFd_, TCSANOW, &tio);
    }

    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return fail(std::string("cannot make an eventfd: ") + std::strerror(errno));

    if (!linkPath.empty()) {
        std::string linkError;
        if (!MakeDeviceLink(linkPath, slavePath_, &linkError)) return fail(linkError);
        linkPath_ = linkPath;
    }
    stats_ = {};
    thread_ = std::thread(&PtyBus::Serve, this);
    return true;
}

void PtyBus::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (!linkPath_.empty()) RemoveDeviceLink(linkPath_, slavePath_);
    linkPath_.clear();
    CloseFd(masterFd_);
    CloseFd(slaveFd_);
    CloseFd(stopFd_);
}

PtyBusStats PtyBus::Stats() const {
    std::lock_guard lock(statsMutex_);
    return stats_;
}

void PtyBus::Log(FrameEvent::Direction direction, std::vector<uint8_t> bytes, RequestFate fate) {
    if (!log_) return;
    FrameEvent event;
    event.direction = direction;
    event.time = std::chrono::system_clock::now();
    event.bytes = std::move(bytes);
    event.fate = fate;
    log_(event);
}

void PtyBus::Serve() {
    const Clock::duration gap = FromMs(bus_->Config().FrameGapMs());
    std::vector<uint8_t> request;
    Clock::time_point lastByte{};
    std::array<uint8_t, 512> buffer{};

    for (;;) {
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {masterFd_, POLLIN, 0}};
        timespec wait{};
        const timespec* timeout = nullptr;  // no request begun: sleep until bytes come
        if (!request.empty()) {
            wait = ToTimespec(lastByte + gap - Clock::now());
            timeout = &wait;
        }
        const int ready = ppoll(fds, 2, timeout, nullptr);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;

        if (fds[1].revents & POLLIN) {
            for (;;) {
                const ssize_t n = read(masterFd_, buffer.data(), buffer.size());
                if (n <= 0) break;
                // A stream without any gap is no frame; bound what it costs.
                if (request.size() > kMaxRequestBytes) request.clear();
                request.insert(request.end(), buffer.begin(), buffer.begin() + n);
                lastByte = Clock::now();
                std::lock_guard lock(statsMutex_);
                stats_.bytesReceived += static_cast<uint64_t>(n);
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            // Cannot happen while the slave side is held open; should it
            // anyway, sleeping one frame gap keeps the loop from spinning.
            timespec pause = ToTimespec(gap);
            ppoll(fds, 1, &pause, nullptr);
        }

        if (!request.empty() && Clock::now() - lastByte >= gap) {
            const BusReply reply = bus_->Handle(request.data(), request.size());
            Log(FrameEvent::feReceived, request, reply.fate);
            {
                std::lock_guard lock(statsMutex_);
                ++stats_.requests;
            }
            const Clock::time_point requestEnd = lastByte;
            request.clear();
            if (!reply.pieces.empty()) Answer(reply, requestEnd);
        }
    }
}

void PtyBus::Answer(const BusReply& reply, Clock::time_point requestEnd) {
    const BusConfig& config = bus_->Config();
    const Clock::duration charTime = FromMs(config.CharMs());
    const Clock::duration frontDelay = std::chrono::milliseconds(reply.pieces.front().delayMs);
    bool first = true;
    auto noteFirstByte = [&] {
        if (!first) return;
        first = false;
        const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(
            Clock::now() - requestEnd - frontDelay);
        std::lock_guard lock(statsMutex_);
        ++stats_.answers;
        stats_.turnaroundLast = spent;
        stats_.turnaroundTotal += spent;
        if (spent > stats_.turnaroundMax) stats_.turnaroundMax = spent;
    };

    for (const AnswerPiece& piece : reply.pieces) {
        if (piece.delayMs > 0 && !Pause(Clock::now() + std::chrono::milliseconds(piece.delayMs))) {
            return;
        }
        if (piece.bytes.empty()) continue;
        Log(FrameEvent::feSent, piece.bytes, reply.fate);
        if (!config.pacing) {
            if (!WriteBytes(piece.bytes.data(), piece.bytes.size())) return;
            noteFirstByte();
            continue;
        }
        Clock::time_point next = Clock::now();
        for (size_t i = 0; i < piece.bytes.size(); ++i) {
            if (i > 0 && !Pause(next)) return;
            if (!WriteBytes(&piece.bytes[i], 1)) return;
            noteFirstByte();
            next += charTime;
        }
    }
}

bool PtyBus::Pause(Clock::time_point until) {
    for (;;) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return true;
        pollfd stop{stopFd_, POLLIN, 0};
        timespec wait = ToTimespec(left);
        const int ready = ppoll(&stop, 1, &wait, nullptr);
        if (ready > 0) return false;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool PtyBus::WriteBytes(const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(masterFd_, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            std::lock_guard lock(statsMutex_);
            stats_.bytesSent += static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // The terminal's buffer is full: wait until the master reads or
        // purges, or until Stop.
        pollfd fds[2] = {{stopFd_, POLLIN, 0}, {masterFd_, POLLOUT, 0}};
        if (ppoll(fds, 2, nullptr, nullptr) < 0 && errno != EINTR) return false;
        if (fds[0].revents != 0) return false;
    }
    return true;
}
