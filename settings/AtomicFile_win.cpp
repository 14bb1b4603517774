// The settings file on Windows: CreateFileW and ReadFile for the read,
// a temporary file flushed with FlushFileBuffers and put in place with
// ReplaceFileW (an existing file) or MoveFileExW with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH (a new one) for the save.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include "settings/AtomicFile.h"
#include "settings/TemporaryName.h"
#include "settings/WideText.h"

namespace {

std::function<void(const std::string&)>& TestHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        default:
            return EIO;
    }
}

bool Fail(DWORD error) {
    errno = ErrnoOf(error);
    return false;
}

// `path` with the working folder in front where it has none; `path` itself
// when the system cannot say.
std::string FullPath(const std::string& path) {
    const std::wstring wide = Wide(path);
    const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length) return path;
    full.resize(written);
    return Utf8(full);
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

std::string NameOf(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file time counts 100 ns units.
constexpr ULONGLONG kStaleTemporaryAge = kStaleTemporarySeconds * 10000000ull;

ULONGLONG Ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Leftovers of killed saves: regular files of exactly our naming pattern
// that are older than a minute, nothing else.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    const std::string prefix = TemporaryPrefix(name);
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(Wide(folder + "\\" + prefix + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    FILETIME nowTime{};
    GetSystemTimeAsFileTime(&nowTime);
    const ULONGLONG now = Ticks(nowTime);
    do {
        const std::string entry = Utf8(found.cFileName);
        const bool plainFile = (found.dwFileAttributes &
                                (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (!plainFile || !IsTemporaryName(entry, prefix)) continue;
        if (now - Ticks(found.ftLastWriteTime) <= kStaleTemporaryAge) continue;
        DeleteFileW(Wide(folder + "\\" + entry).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

// A name of our pattern that is free: six characters of [A-Za-z0-9] from a
// counter mixed with the time and the process.
HANDLE CreateTemporary(const std::string& folder, const std::string& name, std::string* path) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned long long counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned long long seed = GetTickCount64() * 6364136223846793005ull +
                                  GetCurrentProcessId() * 1442695040888963407ull + ++counter;
        std::string suffix;
        for (int i = 0; i < 6; ++i) {
            suffix.push_back(kAlphabet[seed % 62]);
            seed /= 62;
        }
        *path = folder + "\\" + TemporaryPrefix(name) + suffix;
        const HANDLE file = CreateFileW(Wide(*path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

bool Discard(HANDLE file, const std::string& tempPath, DWORD error) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(Wide(tempPath).c_str());
    return Fail(error);
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, std::string& text) {
    text.clear();
    const HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = ErrnoOf(error);
        return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
    }
    // A device name (NUL, COM1) or a pipe is no settings file.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(file);
        errno = EINVAL;
        return FileRead::kFailed;
    }
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            errno = ErrnoOf(GetLastError());
            CloseHandle(file);
            text.clear();
            return FileRead::kFailed;
        }
        if (got == 0) break;
        text.append(buffer, got);
    }
    CloseHandle(file);
    return FileRead::kOk;
}

void SetAtomicWriteHookForTest(std::function<void(const std::string& tempPath)> hook) {
    TestHook() = std::move(hook);
}

bool WriteFileAtomically(const std::string& givenPath, const std::string& text) {
    // Wine's ReplaceFileW fails with ERROR_DIRECTORY on names without a
    // folder ("settings.ini", the program's own); the working folder cannot
    // change during the save, so the full name means the same file.
    const std::string path = FullPath(givenPath);
    const std::wstring target = Wide(path);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND) return Fail(GetLastError());
    if (exists) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            errno = EISDIR;
            return false;
        }
        // A read-only file is protected; the replacement must not override it.
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            errno = EACCES;
            return false;
        }
    }

    const std::string folder = FolderOf(path);
    const std::string name = NameOf(path);
    RemoveStaleTemporaries(folder, name);

    std::string tempPath;
    const HANDLE file = CreateTemporary(folder, name, &tempPath);
    if (file == INVALID_HANDLE_VALUE) return Fail(GetLastError());
    size_t done = 0;
    while (done < text.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
        if (!WriteFile(file, text.data() + done, chunk, &written, nullptr)) {
            return Discard(file, tempPath, GetLastError());
        }
        // A write that takes nothing is taken for a full disk.
        if (written == 0) return Discard(file, tempPath, ERROR_DISK_FULL);
        done += written;
    }
    if (!FlushFileBuffers(file)) return Discard(file, tempPath, GetLastError());
    CloseHandle(file);

    if (TestHook()) TestHook()(tempPath);

    const std::wstring temporary = Wide(tempPath);
    // ReplaceFileW keeps the old file's attributes and security; a new file
    // is moved in place, written through to the disk.
    const bool replaced =
        exists ? ReplaceFileW(target.c_str(), temporary.c_str(), nullptr,
                              REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
               : MoveFileExW(temporary.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!replaced) return Discard(INVALID_HANDLE_VALUE, tempPath, GetLastError());
    return true;
}
