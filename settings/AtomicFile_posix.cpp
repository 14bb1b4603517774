#include "settings/AtomicFile.h"
#include "settings/TemporaryName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <utility>

namespace {

std::function<void(const std::string&)>& TestHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// Replacing a link by rename would cut the link; replace what it points to.
std::string ResolveLink(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return path;
    return resolved;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Saves killed between mkostemp and rename leave their temporary files behind,
// and nothing else would ever remove them. Only regular files of exactly our
// naming pattern go, and only old ones: a young one may be a concurrent
// save's, and a folder or link of that name is no temporary file of ours.
// Failures are ignored; the save itself does not depend on them.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = TemporaryPrefix(name);
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(dir)) {
        if (!IsTemporaryName(entry->d_name, prefix)) continue;
        struct stat st {};
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || now - st.st_mtime <= kStaleTemporarySeconds) continue;
        unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

// The kernel applies the umask only to files it creates with a mode; mkstemp
// always asks for 0600, so a new settings file gets the umask applied here.
mode_t NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool WriteAll(int fd, const std::string& text) {
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // Retrying a write that took nothing could loop for ever; it is taken
        // for a full disk.
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// Removes the temporary file after a failure without losing the errno that
// explains the failure.
bool Discard(int fd, const std::string& tempPath) {
    const int savedErrno = errno;
    if (fd >= 0) close(fd);
    unlink(tempPath.c_str());
    errno = savedErrno;
    return false;
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::string& text) {
    text.clear();
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever; on a
    // regular file the flag changes nothing.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
    // A FIFO, a device or a folder is no settings file: reading one may never
    // end, and a save would put a regular file in its place.
    struct stat st {};
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int error = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = error;
        return FileRead::kFailed;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return FileRead::kFailed;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return FileRead::kOk;
}

void SetAtomicWriteHookForTest(std::function<void(const std::string& tempPath)> hook) {
    TestHook() = std::move(hook);
}

bool WriteFileAtomically(const std::string& path, const std::string& text) {
    const std::string target = ResolveLink(path);

    struct stat old {};
    const bool exists = stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return false;
    if (exists) {
        // Only a regular file is replaced: a rename over a device, a FIFO or
        // a folder that the name leads to would destroy it.
        if (!S_ISREG(old.st_mode)) {
            errno = S_ISDIR(old.st_mode) ? EISDIR : EINVAL;
            return false;
        }
        // The rename would replace a write-protected file regardless of its
        // own permission bits, so the protection is checked here. Root passes
        // access() for any file; for it, a file with no write bit at all still
        // counts as protected.
        if ((old.st_mode & 0222) == 0) {
            errno = EACCES;
            return false;
        }
        if (access(target.c_str(), W_OK) != 0) return false;
    }

    RemoveStaleTemporaries(FolderOf(target), NameOf(target));

    std::string tempPath = FolderOf(target) + "/" + TemporaryPrefix(NameOf(target)) + "XXXXXX";
    const int fd = mkostemp(tempPath.data(), O_CLOEXEC);
    if (fd < 0) return false;

    const mode_t mode = exists ? (old.st_mode & 07777) : NewFileMode();
    if (fchmod(fd, mode) != 0) return Discard(fd, tempPath);
    if (exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
        // Only root may hand the file back to its owner; anyone else keeps
        // the file as their own, which a rename cannot avoid.
        (void)!fchown(fd, old.st_uid, old.st_gid);
    }

    if (!WriteAll(fd, text) || fsync(fd) != 0) return Discard(fd, tempPath);
    if (close(fd) != 0) return Discard(-1, tempPath);

    if (TestHook()) TestHook()(tempPath);

    if (rename(tempPath.c_str(), target.c_str()) != 0) return Discard(-1, tempPath);

    // The new text is in place once the rename has returned; a failed folder
    // sync only weakens durability across a power loss, so it does not turn
    // the result into a failure the caller would read as "old file kept".
    const int dirFd = open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}
