// PortHolders: which other programs hold a terminal device open.
//
// Found the way fuser finds them: every entry of /proc/<pid>/fd that resolves
// to the same character device. Only the processes whose descriptors this
// user may look at are seen (all of them for root); this process itself is
// never listed. The far end of a pseudo-terminal is no second master on the
// line: a process that holds the terminal's master side (a simulator, a
// serial-to-network bridge) is left out together with any slave descriptor
// it keeps open.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct PortHolder {
    pid_t pid = 0;
    std::string name;  // the program's name as the kernel keeps it (comm)
};

// Processes other than this one that hold character device `device`
// (st_rdev) open, in ascending pid order. Empty when there are none, and when
// /proc cannot be read.
std::vector<PortHolder> OtherPortHolders(dev_t device);

// "1234 (minicom)", several joined by ", ".
std::string DescribePortHolders(const std::vector<PortHolder>& holders);

// Spares the /proc scan on most opens after the first one. It watches the
// device node for opens (inotify) and scans again when the last scan found
// somebody, when some process other than this one may have opened the device
// since, and at least once a second. The kernel merges two opens that follow
// each other unread into one event, so the events are taken in right before
// this process's own open: only an open by someone else in the microseconds
// between the two can pass unseen, and then for a second at the most. One
// watch serves every exchange of a program; where inotify cannot watch the
// node, every call scans.
class PortHolderWatch {
public:
    PortHolderWatch();
    ~PortHolderWatch();
    PortHolderWatch(const PortHolderWatch&) = delete;
    PortHolderWatch& operator=(const PortHolderWatch&) = delete;

    // Call right before this process opens the device.
    void BeforeOwnOpen();

    // OtherPortHolders(device), for a call made right after this process
    // opened `path` (the node of `device`) once, BeforeOwnOpen before it.
    std::vector<PortHolder> HoldersAfterOwnOpen(const std::string& path, dev_t device);

    // How many times /proc has been scanned.
    int Scans() const { return scans_; }

private:
    // Opens of the watched node reported since the last call; -1 when events
    // were lost or the watch ended (node removed).
    int CountOpens();

    int inotifyFd_ = -1;
    int watch_ = -1;
    std::string path_;
    dev_t device_ = 0;
    bool clean_ = false;         // the last scan found nobody
    bool othersOpened_ = false;  // an open before our own was reported
    std::chrono::steady_clock::time_point scannedAt_{};
    int scans_ = 0;
};
