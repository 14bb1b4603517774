/*
 * Walks the numeric entries of /proc and compares the device number behind each process's open
 * descriptors with the one asked for. Each process gets two marks, one for holding the device and
 * one for serving as the master side of the same pseudo-terminal; only the first without the
 * second puts it in the list. Processes that vanish or cannot be inspected are skipped, so the
 * result is a snapshot of what could be seen.
 */
#include "serial/PortHolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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
    // Each major continues the numbering of the one before: major 137, minor 5 is terminal 1 * 256
    // + 5 = 261.
    return static_cast<long>((maj - kFirstPtsMajor) * kPtsMinors + minor(device));
}

// Masters opened through the multiplexer all show this one device number, so it cannot tell which
// terminal they serve; MasterIndex finds that out.
bool IsPtmx(dev_t device) { return major(device) == kPtmxMajor && minor(device) == kPtmxMinor; }

// Reads a small /proc file below `dirFd` into `buffer`; false when it cannot.
bool ReadSmall(int dirFd, const char* path, char* buffer, size_t size) {
    const int fd = openat(dirFd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // One byte is kept back for the terminating NUL; content beyond size - 1 bytes is cut off.
    const ssize_t n = read(fd, buffer, size - 1);
    close(fd);
    if (n < 0) return false;
    buffer[n] = '\0';
    return true;
}

// The terminal number a master descriptor serves ("tty-index:" of its fdinfo).
long MasterIndex(int pidFd, const char* fdName) {
    char path[64];
    std::snprintf(path, sizeof path, "fdinfo/%s", fdName);
    char text[512];
    if (!ReadSmall(pidFd, path, text, sizeof text)) return -1;
    const char* field = std::strstr(text, "tty-index:");
    if (field == nullptr) return -1;
    return std::strtol(field + std::strlen("tty-index:"), nullptr, 10);
}

// The kernel ends comm with a newline, which is stripped here. A process that exits before the
// read is still listed, with "?" as its name.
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
        // Everything about the process is looked up through this descriptor rather than by its
        // number, so a pid reused during the scan cannot mix two processes.
        const int pidFd = openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (pidFd < 0) continue;  // gone meanwhile
        // Another user's descriptors stay closed to us unless we are root.
        const int fdDirFd = openat(pidFd, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // On success the stream owns fdDirFd and closedir closes it; on failure it is still ours
        // to close.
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
            // Flags of 0 follow the link to the open file itself, so a device opened under another
            // path is matched by its number too.
            if (fstatat(dirfd(fds), fd->d_name, &target, 0) != 0) continue;
            if (!S_ISCHR(target.st_mode)) continue;
            if (target.st_rdev == device) {
                // The loop goes on after a match, because a later descriptor may turn out to be
                // the master side, which rules the process out.
                holds = true;
            } else if (ptsIndex >= 0 && IsPtmx(target.st_rdev) &&
                       MasterIndex(pidFd, fd->d_name) == ptsIndex) {
                farEnd = true;
            }
        }
        closedir(fds);
        // The name is read only for processes that are listed, and before pidFd is closed.
        if (holds && !farEnd) holders.push_back({pid, ProgramName(pidFd)});
        close(pidFd);
    }
    closedir(proc);
    // readdir promises no order, so the ascending pid order is made here.
    std::sort(holders.begin(), holders.end(),
              [](const PortHolder& a, const PortHolder& b) { return a.pid < b.pid; });
    return holders;
}

std::string DescribePortHolders(const std::vector<PortHolder>& holders) {
    std::string text;
    for (const PortHolder& holder : holders) {
        if (!text.empty()) text += ", ";
        text += std::to_string(holder.pid) + " (" + holder.name + ")";
    }
    return text;
}
