#include "sim/PtyBus.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "serial/PortHolders.h"
#include "sim/DeviceLink.h"
#include "sim/PtyLine.h"
#include "sim/RawPty.h"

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

// Whether this process has character device `device` open through a
// descriptor other than `except`.
bool HoldsDeviceBesides(dev_t device, int except) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return false;
    bool holds = false;
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd == except || fd == dirfd(fds)) continue;
        struct stat target {};
        if (fstat(fd, &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == device) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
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
        CloseFd(watchFd_);
        slavePath_.clear();
        return false;
    };

    std::string ptyError;
    if (!OpenRawPty(&masterFd_, &slaveFd_, &slavePath_, &ptyError)) return fail(ptyError);
    // A master that never sets speed and format is heard at the bus's own.
    SetTerminalLine(slaveFd_, bus_->Config().baud, bus_->Config().format);

    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return fail(std::string("cannot make an eventfd: ") + std::strerror(errno));

    // Every last close of an open of the device, by anyone: the moment a
    // real line would lose its exclusive flag.
    watchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0 ||
        inotify_add_watch(watchFd_, slavePath_.c_str(),
                          IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        return fail("cannot watch " + slavePath_ + " for closes: " + std::strerror(errno));
    }

    if (!linkPath.empty()) {
        std::string linkError;
        if (!MakeDeviceLink(linkPath, slavePath_, &linkError)) return fail(linkError);
        linkPath_ = linkPath;
    }
    stats_ = {};
    pending_.clear();
    pendingBytes_ = 0;
    thread_ = std::thread(&PtyBus::Serve, this);
    return true;
}

void PtyBus::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    pending_.clear();
    pendingBytes_ = 0;
    if (!linkPath_.empty()) RemoveDeviceLink(linkPath_, slavePath_);
    linkPath_.clear();
    CloseFd(masterFd_);
    CloseFd(slaveFd_);
    CloseFd(stopFd_);
    CloseFd(watchFd_);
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
        // Output first, so that an answer due now is not held up by input.
        const bool full = WriteDue();

        if (!request.empty() && Clock::now() - lastByte >= gap) {
            const BusReply reply =
                bus_->Handle(request.data(), request.size(), ReadMasterLine(masterFd_));
            Log(FrameEvent::feReceived, request, reply.fate);
            {
                std::lock_guard lock(statsMutex_);
                ++stats_.requests;
            }
            if (!reply.pieces.empty()) Schedule(reply, lastByte, Clock::now());
            request.clear();
            continue;  // an answer without delay goes out at once
        }

        // Sleep until bytes come, the request ends, the next output is due,
        // the terminal has room again (when full), or Stop.
        std::optional<Clock::time_point> wake;
        if (!request.empty()) wake = lastByte + gap;
        if (!full && !pending_.empty() && (!wake || pending_.begin()->first < *wake)) {
            wake = pending_.begin()->first;
        }
        const auto masterEvents = static_cast<short>(POLLIN | (full ? POLLOUT : 0));
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {masterFd_, masterEvents, 0}, {watchFd_, POLLIN, 0}};
        timespec wait{};
        if (wake) wait = ToTimespec(*wake - Clock::now());
        const int ready = ppoll(fds, 3, wake ? &wait : nullptr, nullptr);
        if (ready < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;

        if (fds[2].revents & POLLIN) {
            // What matters is whether the device was left closed. An open
            // after the close (a master that closes and reopens for every
            // request) means a live holder, whose flag is its own: looking
            // through /proc then would only hold up the line's answers.
            alignas(inotify_event) std::array<char, 4096> events;
            bool closedLast = false;
            for (ssize_t n; (n = read(watchFd_, events.data(), events.size())) > 0;) {
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                    if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) closedLast = true;
                    if (event->mask & IN_OPEN) closedLast = false;
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
            if (closedLast) ClearStaleExclusive();
        }

        if (fds[1].revents & POLLIN) {
            for (;;) {
                const ssize_t n = read(masterFd_, buffer.data(), buffer.size());
                if (n <= 0) break;
                // A stream without any gap is no frame; bound what it costs.
                if (request.size() > kMaxRequestBytes) request.clear();
                request.insert(request.end(), buffer.begin(), buffer.begin() + n);
                lastByte = Clock::now();
                if (tap_) tap_->Copy(buffer.data(), static_cast<size_t>(n));
                // An echoing adapter gives every byte back as it goes out.
                if (bus_->Config().echo) ScheduleEcho(buffer.data(), static_cast<size_t>(n));
                std::lock_guard lock(statsMutex_);
                stats_.bytesReceived += static_cast<uint64_t>(n);
            }
        } else if (fds[1].revents & (POLLHUP | POLLERR)) {
            // Cannot happen while the slave side is held open; should it
            // anyway, sleeping one frame gap keeps the loop from spinning.
            timespec pause = ToTimespec(gap);
            ppoll(fds, 1, &pause, nullptr);
            if (fds[0].revents != 0) return;
        }
    }
}

void PtyBus::Schedule(const BusReply& reply, Clock::time_point requestEnd,
                      Clock::time_point start) {
    size_t size = 0;
    for (const AnswerPiece& piece : reply.pieces) size += piece.bytes.size();
    if (pendingBytes_ + size > kMaxPendingBytes) {
        std::lock_guard lock(statsMutex_);
        ++stats_.answersDropped;
        return;
    }

    const BusConfig& config = bus_->Config();
    const Clock::duration charTime = FromMs(config.CharMs());
    Clock::time_point at = start;
    Clock::duration frontDelay{};
    bool first = true;
    for (const AnswerPiece& piece : reply.pieces) {
        at += std::chrono::milliseconds(piece.delayMs);
        if (first) frontDelay += std::chrono::milliseconds(piece.delayMs);
        if (piece.bytes.empty()) continue;
        // With pacing every byte is a chunk of its own, one character time
        // after the one before; the next piece's silence counts from the
        // last byte.
        const size_t chunks = config.pacing ? piece.bytes.size() : 1;
        for (size_t i = 0; i < chunks; ++i) {
            Chunk chunk;
            if (config.pacing) {
                chunk.bytes.assign(1, piece.bytes[i]);
            } else {
                chunk.bytes = piece.bytes;
            }
            if (i == 0) chunk.piece = piece.bytes;
            chunk.fate = reply.fate;
            chunk.firstOfAnswer = first;
            chunk.requestEnd = requestEnd;
            chunk.frontDelay = frontDelay;
            first = false;
            if (i > 0) at += charTime;
            pendingBytes_ += chunk.bytes.size();
            pending_.emplace(at, std::move(chunk));
        }
    }
}

void PtyBus::ScheduleEcho(const uint8_t* bytes, size_t size) {
    Chunk chunk;
    chunk.bytes.assign(bytes, bytes + size);
    chunk.echo = true;
    pendingBytes_ += size;
    pending_.emplace(Clock::now(), std::move(chunk));
}

bool PtyBus::WriteDue() {
    const Clock::time_point now = Clock::now();
    const Clock::duration gap = FromMs(bus_->Config().FrameGapMs());
    while (!pending_.empty() && pending_.begin()->first <= now) {
        const Clock::time_point due = pending_.begin()->first;
        Chunk& chunk = pending_.begin()->second;
        if (chunk.written == 0 && !chunk.piece.empty()) {
            Log(FrameEvent::feSent, std::move(chunk.piece), chunk.fate);
            chunk.piece.clear();
        }
        // The tap hears the chunk before the master can: handed on after the
        // write, it could reach a listener that opened only after the master
        // had read it, as traffic of the listener's own time. A full
        // terminal delays only the master's copy.
        if (tap_ && !chunk.echo && !chunk.tapped) {
            tap_->Copy(chunk.bytes.data(), chunk.bytes.size());
            chunk.tapped = true;
        }
        const size_t left = chunk.bytes.size() - chunk.written;
        const ssize_t n = write(masterFd_, chunk.bytes.data() + chunk.written, left);
        if (n < 0 && errno == EINTR) continue;
        // The terminal's buffer is full: the rest waits until the master
        // reads or purges.
        if (n < 0 && errno == EAGAIN) return true;
        if (n > 0) {
            if (!chunk.echo) {
                if (chunk.firstOfAnswer) {
                    answerSplit_ = false;
                } else if (!answerSplit_ && now - lastAnswerWrite_ >= gap &&
                           due - lastAnswerDue_ < gap) {
                    answerSplit_ = true;
                    std::lock_guard lock(statsMutex_);
                    ++stats_.answersSplit;
                }
                lastAnswerWrite_ = now;
                lastAnswerDue_ = due;
            }
            if (chunk.firstOfAnswer) NoteFirstByte(chunk);
            chunk.firstOfAnswer = false;
            chunk.written += static_cast<size_t>(n);
            pendingBytes_ -= static_cast<size_t>(n);
            std::lock_guard lock(statsMutex_);
            stats_.bytesSent += static_cast<uint64_t>(n);
            if (static_cast<size_t>(n) < left) continue;
        } else {
            // The terminal failed: these bytes are lost to the master (the
            // tap heard them).
            pendingBytes_ -= left;
        }
        pending_.erase(pending_.begin());
    }
    return false;
}

void PtyBus::ClearStaleExclusive() {
    int exclusive = 0;
    if (ioctl(slaveFd_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
    struct stat device {};
    if (fstat(slaveFd_, &device) != 0) return;
    // The bus itself holds the master side and a slave descriptor; those do
    // not count. Anyone else who still has the device open may own the flag:
    // another process, or this one when the bus serves in-process.
    if (!OtherPortHolders(device.st_rdev).empty()) return;
    if (HoldsDeviceBesides(device.st_rdev, slaveFd_)) return;
    if (ioctl(slaveFd_, TIOCNXCL) != 0) return;
    std::lock_guard lock(statsMutex_);
    ++stats_.exclusiveCleared;
}

void PtyBus::NoteFirstByte(const Chunk& chunk) {
    const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(
        Clock::now() - chunk.requestEnd - chunk.frontDelay);
    std::lock_guard lock(statsMutex_);
    ++stats_.answers;
    stats_.turnaroundLast = spent;
    stats_.turnaroundTotal += spent;
    if (spent > stats_.turnaroundMax) stats_.turnaroundMax = spent;
}
