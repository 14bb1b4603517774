// JournalFile: what the operation journal needs of the platform's files and
// clock, one implementation per platform (JournalFile_posix.cpp,
// JournalFile_win.cpp).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

// Opens `path` for appending, creating it, without ever waiting (a FIFO
// without a reader must not hang the operation). Only a regular file is
// taken. Returns the file's descriptor, or -1 with errno set (EISDIR or
// EINVAL for what is no regular file).
int JournalFileOpen(const std::string& path);

// False only when the last byte of the open file could be read and is no line
// feed (a block cut short by a full disk); an unreadable file gives true.
bool JournalFileEndsWithLineFeed(int file);

// Writes at most `size` bytes at the end of the file; returns how many were
// taken, 0 or -1 when none (a full disk, an I/O error). On Windows a line
// feed goes to the file as CR LF.
long JournalFileWrite(int file, const char* data, size_t size);

void JournalFileClose(int file);

// The local date and time now.
std::tm JournalLocalTime();
