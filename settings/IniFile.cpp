#include "settings/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "settings/AtomicFile.h"
#include "settings/IniText.h"

namespace {

enum class ReadResult { kOk, kMissing, kFailed };

ReadResult ReadWholeFile(const std::string& path, std::string& text) {
    text.clear();
    // Without O_NONBLOCK the open of a FIFO waits for a writer, for ever; on a
    // regular file the flag changes nothing.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    // A FIFO, a device or a folder is no settings file: reading one may never
    // end, and a save would put a regular file in its place.
    struct stat st {};
    const bool statted = fstat(fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const int error = !statted ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        close(fd);
        errno = error;
        return ReadResult::kFailed;
    }
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            close(fd);
            return ReadResult::kFailed;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ReadResult::kOk;
}

std::string_view TrimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

int32_t GetProfileInt(const std::string& section, const std::string& key, int32_t defaultValue,
                      const std::string& file) {
    const std::optional<std::string> stored = GetProfileString(section, key, file);
    if (!stored) return defaultValue;
    const std::string_view digits = TrimBlanks(*stored);
    // from_chars takes exactly an optional '-' and decimal digits and reports
    // overflow, which is the whole accepted syntax; it must consume everything.
    int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return defaultValue;
    return value;
}

std::optional<std::string> GetProfileString(const std::string& section, const std::string& key,
                                            const std::string& file) {
    std::string text;
    if (ReadWholeFile(file, text) != ReadResult::kOk) return std::nullopt;
    return FindIniValue(text, section, key);
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file) {
    if (!IsStorableIniEntry(section, key, value)) return false;
    std::string text;
    // A file that exists but cannot be read must not be replaced by a file
    // that holds only the new key.
    if (ReadWholeFile(file, text) == ReadResult::kFailed) return false;
    return WriteFileAtomically(file, SetIniValue(text, section, key, value));
}
