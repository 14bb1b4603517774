#include "sim/LineTap.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "sim/DeviceLink.h"
#include "sim/RawPty.h"

LineTap::~LineTap() { Stop(); }

bool LineTap::Start(const std::string& linkPath, std::string* error) {
    if (thread_.joinable()) {
        *error = "the tap is already running";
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

    // Copy runs on the line's thread, which must never wait for a listener.
    std::string ptyError;
    if (!OpenRawPty(&masterFd_, &slaveFd_, &slavePath_, &ptyError)) return fail("tap: " + ptyError);

    stopFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd_ < 0) return fail(std::string("cannot make an eventfd: ") + std::strerror(errno));
    // The tap's own descriptor was opened before the watch, so every event
    // is a listener's.
    watchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watchFd_ < 0 || inotify_add_watch(watchFd_, slavePath_.c_str(),
                                          IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
        return fail("cannot watch " + slavePath_ + " for listeners: " + std::strerror(errno));
    }
    if (!linkPath.empty()) {
        std::string linkError;
        if (!MakeDeviceLink(linkPath, slavePath_, &linkError)) return fail(linkError);
        linkPath_ = linkPath;
    }
    {
        std::lock_guard lock(mutex_);
        listeners_ = 0;
        bytesCopied_ = bytesDropped_ = 0;
    }
    thread_ = std::thread(&LineTap::Watch, this);
    return true;
}

void LineTap::Stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    std::lock_guard lock(mutex_);
    if (!linkPath_.empty()) RemoveDeviceLink(linkPath_, slavePath_);
    linkPath_.clear();
    CloseFd(masterFd_);
    CloseFd(slaveFd_);
    CloseFd(stopFd_);
    CloseFd(watchFd_);
    listeners_ = 0;
}

void LineTap::Copy(const uint8_t* bytes, size_t size) {
    std::lock_guard lock(mutex_);
    if (masterFd_ < 0 || listeners_ == 0) return;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(masterFd_, bytes + written, size - written);
        if (n > 0) {
            written += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // Full: the listener has not read what came before. The rest is
            // lost to it, as to a receiver whose buffer overflows.
            break;
        }
    }
    bytesCopied_ += written;
    bytesDropped_ += size - written;
}

int LineTap::Listeners() const {
    std::lock_guard lock(mutex_);
    return listeners_;
}

uint64_t LineTap::BytesCopied() const {
    std::lock_guard lock(mutex_);
    return bytesCopied_;
}

uint64_t LineTap::BytesDropped() const {
    std::lock_guard lock(mutex_);
    return bytesDropped_;
}

void LineTap::SetListeners(int listeners) {
    listeners_ = listeners < 0 ? 0 : listeners;
    if (listeners_ > 0) return;
    // Nobody listens any more: what the last one left unread would reach
    // the next one as stale traffic, and its exclusive flag would lock him
    // out.
    tcflush(slaveFd_, TCIFLUSH);
    ioctl(slaveFd_, TIOCNXCL);
}

void LineTap::Watch() {
    alignas(inotify_event) std::array<char, 4096> events{};
    std::array<uint8_t, 512> sink{};
    for (;;) {
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {watchFd_, POLLIN, 0}, {masterFd_, POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        if (fds[2].revents & POLLIN) {
            // At most 64 KiB a wake: a listener that writes on and on must
            // not keep the stop request from being seen.
            for (int reads = 0; reads < 128 && read(masterFd_, sink.data(), sink.size()) > 0;
                 ++reads) {
            }
        }
        if (!(fds[1].revents & POLLIN)) continue;
        ssize_t n;
        while ((n = read(watchFd_, events.data(), events.size())) > 0) {
            std::lock_guard lock(mutex_);
            int listeners = listeners_;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events.data() + at);
                if (event->mask & IN_OPEN) ++listeners;
                if (event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) --listeners;
                // Lost events: the count is unknown; better a copy too many
                // than a listener left without the line.
                if (event->mask & IN_Q_OVERFLOW) listeners = listeners > 0 ? listeners : 1;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            SetListeners(listeners);
        }
    }
}
