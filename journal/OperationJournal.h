// OperationJournal: the dated journal file that every operation appends one
// block to.
//
// Open reads the local time once, opens "Log_YYYY-MM-DD.txt" of that day in
// the journal folder for appending (creating it) and writes the three banner
// lines. Write formats one piece of text printf-style and appends it, only
// while the journal is open. Close closes it. The texts are UTF-8 in the
// program and Windows-1251 in the file: every Write converts at the file
// boundary. Every Write is flushed at once, so a crash or a pulled adapter
// never loses text already written. Errors of single writes are ignored.
#pragma once

#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

class OperationJournal {
public:
    // Local date and time; replaceable so tests can fix the day.
    using Clock = std::function<std::tm()>;

    explicit OperationJournal(std::string folder = ".", Clock clock = {});
    ~OperationJournal();
    OperationJournal(const OperationJournal&) = delete;
    OperationJournal& operator=(const OperationJournal&) = delete;

    // Opens the file of today and writes the banner. Returns LogOpened():
    // false when the file cannot be opened (folder not writable, ...); then
    // every Write does nothing until the next successful Open.
    bool Open();

    // Appends the formatted UTF-8 text, converted to Windows-1251, when open.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Closes the file when open; otherwise nothing.
    void Close();

    bool LogOpened() const { return LogFile != nullptr; }

    // File name for a date, e.g. "Log_2008-03-07.txt".
    static std::string FileName(const std::tm& date);
    // Path of the file the last Open used (or tried).
    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    Clock clock_;
    std::FILE* LogFile = nullptr;
    std::string path_;
};

// Converts UTF-8 text to Windows-1251; a character without a Windows-1251
// form, and each malformed byte, becomes one '?'. Without a working
// converter every non-ASCII character becomes '?'.
std::string Utf8ToCp1251(const std::string& utf8);
// Converts Windows-1251 text to UTF-8 (for reading journals back).
std::string Cp1251ToUtf8(const std::string& cp1251);
