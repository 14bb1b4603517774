/*
 * Checks what is at the link's name before touching it: lstat looks at the name itself, stat at
 * where it leads. MakeDeviceLink goes on only when the name is free or is a link whose target stat
 * cannot reach, and RemoveDeviceLink only when the link's text still equals the target it was
 * given.
 */
#include "sim/DeviceLink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Returns an empty string when the link cannot be read. readlink adds no terminating zero, so the
// string is built from the returned size; a target over 4096 bytes is cut.
std::string LinkTarget(const std::string& link) {
    std::vector<char> buffer(4096);
    const ssize_t size = readlink(link.c_str(), buffer.data(), buffer.size());
    if (size < 0) return {};
    return std::string(buffer.data(), static_cast<size_t>(size));
}

}  // namespace

bool MakeDeviceLink(const std::string& link, const std::string& target, std::string* error) {
    struct stat info {};
    if (lstat(link.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            *error = link + ": " + std::strerror(errno);
            return false;
        }
        // symlink fails if the name has appeared since lstat, so nothing is overwritten here.
        if (symlink(target.c_str(), link.c_str()) != 0) {
            *error = link + ": cannot make the link: " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (!S_ISLNK(info.st_mode)) {
        *error = link + " exists and is not a symbolic link; it is not overwritten";
        return false;
    }
    struct stat reached {};
    if (stat(link.c_str(), &reached) == 0) {
        *error = link + " already leads to " + LinkTarget(link) +
                 ", which exists (another simulator running?); remove the link first";
        return false;
    }

    // Replace the dangling link without a moment in which the name is missing.
    const std::string fresh = link + ".new." + std::to_string(getpid());
    // Clears a leftover of the same process number, which would make symlink fail.
    unlink(fresh.c_str());
    if (symlink(target.c_str(), fresh.c_str()) != 0) {
        *error = fresh + ": cannot make the link: " + std::strerror(errno);
        return false;
    }
    if (rename(fresh.c_str(), link.c_str()) != 0) {
        *error = link + ": cannot replace the old link: " + std::strerror(errno);
        unlink(fresh.c_str());
        return false;
    }
    return true;
}

void RemoveDeviceLink(const std::string& link, const std::string& target) {
    struct stat info {};
    if (lstat(link.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return;
    if (LinkTarget(link) == target) unlink(link.c_str());
}
