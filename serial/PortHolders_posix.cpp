#include "serial/PortHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "settings/PrintableText.h"

namespace {

// Unix98 pseudo-terminal slaves are majors 136 to 143, 256 minors each; the
// multiplexer /dev/ptmx (and /dev/pts/ptmx) is 5:2.
constexpr unsigned kFirstPtsMajor = 136;
constexpr unsigned kPtsMajors = 8;
constexpr unsigned kPtsMinors = 256;
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

// The pseudo-terminal number of a slave device, or -1 for any other device.
long PtsIndex(dev_t device) {
    const unsigned maj = major(device);
    if (maj < kFirstPtsMajor || maj >= kFirstPtsMajor + kPtsMajors) return -1;
    return static_cast<long>((maj - kFirstPtsMajor) * kPtsMinors + minor(device));
}

bool IsPtmx(dev_t device) { return major(device) == kPtmxMajor && minor(device) == kPtmxMinor; }

// Reads a small /proc file below `dirFd` into `buffer`; false when it cannot.
bool ReadSmall(int dirFd, const char* path, char* buffer, size_t size) {
    const int fd = openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t n = read(fd, buffer, size - 1);
    close(fd);
    if (n < 0) return false;
    buffer[n] = '\0';
    return true;
}

// The terminal number a master descriptor serves ("tty-index:" of its fdinfo).
long MasterIndex(int pidFd, const char* fdName) {
    const std::string path = std::string("fdinfo/") + fdName;
    char text[512];
    if (!ReadSmall(pidFd, path.c_str(), text, sizeof text)) return -1;
    const char* field = std::strstr(text, "tty-index:");
    if (field == nullptr) return -1;
    return std::strtol(field + std::strlen("tty-index:"), nullptr, 10);
}

std::string ProgramName(int pidFd) {
    char text[64];
    if (!ReadSmall(pidFd, "comm", text, sizeof text)) return "?";
    std::string name(text);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

bool IsPid(const char* name) {
    if (*name == '\0') return false;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
    }
    return true;
}

}  // namespace

std::vector<PortHolder> OtherPortHolders(dev_t device) {
    std::vector<PortHolder> holders;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return holders;
    const long ptsIndex = PtsIndex(device);
    const pid_t self = getpid();

    while (const dirent* entry = readdir(proc)) {
        if (!IsPid(entry->d_name)) continue;
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid == self) continue;
        const int pidFd = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0) continue;  // gone meanwhile
        // Another user's descriptors stay closed to us unless we are root.
        const int fdDirFd = openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* fds = fdDirFd >= 0 ? fdopendir(fdDirFd) : nullptr;
        if (fds == nullptr) {
            if (fdDirFd >= 0) close(fdDirFd);
            close(pidFd);
            continue;
        }
        bool holds = false;
        bool farEnd = false;
        while (const dirent* fd = readdir(fds)) {
            if (fd->d_name[0] == '.') continue;
            struct stat target {};
            if (fstatat(dirfd(fds), fd->d_name, &target, 0) != 0) continue;
            if (!S_ISCHR(target.st_mode)) continue;
            if (target.st_rdev == device) {
                holds = true;
            } else if (ptsIndex >= 0 && IsPtmx(target.st_rdev) &&
                       MasterIndex(pidFd, fd->d_name) == ptsIndex) {
                farEnd = true;
            }
        }
        closedir(fds);
        if (holds && !farEnd) holders.push_back({pid, ProgramName(pidFd)});
        close(pidFd);
    }
    closedir(proc);
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::string DescribePortHolders(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) {
        if (!text.empty()) text += ", ";
        // A program names itself: its name may carry escape sequences.
        text += std::to_string(holder.pid) + " (" + PrintableText(holder.name) + ")";
    }
    return text;
}

PortHolderWatch::PortHolderWatch() : inotifyFd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

PortHolderWatch::~PortHolderWatch() {
    if (inotifyFd_ >= 0) close(inotifyFd_);
}

int PortHolderWatch::CountOpens() {
    int opens = 0;
    // Aligned as the kernel's events are.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = read(inotifyFd_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_Q_OVERFLOW) opens = -1;
            if (event->wd == watch_) {
                if (event->mask & IN_IGNORED) {
                    watch_ = -1;
                    opens = -1;
                } else if ((event->mask & IN_OPEN) && opens >= 0) {
                    ++opens;
                }
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return opens;
}

void PortHolderWatch::BeforeOwnOpen() {
    if (watch_ >= 0 && CountOpens() != 0) othersOpened_ = true;
}

std::vector<PortHolder> PortHolderWatch::HoldersAfterOwnOpen(const std::string& path,
                                                             dev_t device) {
    // Long enough that a scan of many addresses pays for few scans, short
    // enough that an open the kernel merged away is found soon.
    constexpr auto kLongestTrust = std::chrono::seconds(1);

    bool armed = false;
    if (inotifyFd_ >= 0 && (watch_ < 0 || device != device_ || path != path_)) {
        if (watch_ >= 0) inotify_rm_watch(inotifyFd_, watch_);
        CountOpens();  // what the old watch reported no longer matters
        // Armed after this process's own open, so that open is not counted;
        // every open after it is. The scan below comes after the arming, so
        // a program that opens between the two is seen one way or the other.
        watch_ = inotify_add_watch(inotifyFd_, path.c_str(), IN_OPEN);
        path_ = path;
        device_ = device;
        armed = true;
    }
    // Our own open is the one open expected since BeforeOwnOpen.
    const int opens = armed || watch_ < 0 ? 0 : CountOpens();
    const auto now = std::chrono::steady_clock::now();
    const bool quiet = !armed && watch_ >= 0 && clean_ && !othersOpened_ && opens == 1 &&
                       now - scannedAt_ < kLongestTrust;
    othersOpened_ = false;
    if (quiet) return {};
    std::vector<PortHolder> holders = OtherPortHolders(device);
    ++scans_;
    scannedAt_ = now;
    clean_ = holders.empty() && watch_ >= 0;
    return holders;
}
