// The settings file on disk: a whole-file read of regular files only, and a
// whole-file replacement that never leaves a half-written file behind. One
// implementation per platform (AtomicFile_posix.cpp, AtomicFile_win.cpp).
//
// WriteFileAtomically writes the new text into a temporary file in the same
// folder, flushes it to disk, renames it over the old file and then flushes
// the folder, so after a crash or power loss the path holds either the old
// text or the new one, never a mixture. The old file's permission bits (and,
// when the process may set them, its owner and group) carry over to the new
// file; a new file gets the usual 0666 less the umask. A symbolic link is
// followed: the file it points to is replaced, the link stays.
// The temporary file is named ".<name>.XXXXXX" (six characters of
// [A-Za-z0-9]). A save killed before its rename leaves one behind; every save
// removes the regular files of that pattern for its own name that are older
// than a minute, and nothing else.
#pragma once

#include <functional>
#include <string>

enum class FileRead { kOk, kMissing, kFailed };

// Reads the whole of `path` into `text`, never waiting on what stands under
// the name (a FIFO without a writer). kMissing when there is no such file,
// kFailed (errno set) when it cannot be read or is no regular file (a FIFO,
// a device, a folder: reading one may never end, and a save would put a
// regular file in its place); `text` is then empty.
FileRead ReadRegularFile(const std::string& path, std::string& text);

// Makes `path` hold exactly `text`.
// Returns true once the new text has replaced the old file. Returns false,
// with errno set, when the file cannot be replaced: the existing file has no
// write permission (for root: no write bit for anyone), the folder is not
// writable, `path` leads to something other than a regular file (a folder,
// a device, a FIFO), or writing, syncing or renaming fails (disk full, I/O
// error).
// After a false result `path` is exactly as it was and no temporary file
// remains.
bool WriteFileAtomically(const std::string& path, const std::string& text);

// Test hook: when set, WriteFileAtomically calls it with the temporary file's
// path after the temporary file has been written and synced and before the
// rename. A hook that ends the process there shows what a crash at that
// moment leaves on disk. Pass an empty function to remove the hook.
void SetAtomicWriteHookForTest(std::function<void(const std::string& tempPath)> hook);
