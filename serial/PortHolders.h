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
