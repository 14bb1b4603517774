// OperationJournal: the dated journal file that every operation appends one
// block to.
//
// Open reads the local time once, opens "Log_YYYY-MM-DD.txt" of that day in
// the journal folder for appending (creating it) and writes the three banner
// lines. Write formats one piece of text printf-style and appends it, only
// while the journal is open. Close closes it. The texts are UTF-8 in the
// program and Windows-1251 in the file: every Write converts at the file
// boundary. Every Write goes straight to the file with write(2), no buffer in
// between, so a crash or a pulled adapter never loses text already written.
//
// Only a regular file is a journal: Open never waits on what stands under the
// name, and a FIFO, a device or a folder there fails it as an unopenable file
// does. A block always starts on a line of its own: when the file does not end
// with a line feed (a block cut short by a full disk, in this process or an
// earlier one), Open writes one before the banner. The first write of a block
// that fails (disk full, file too large, I/O error) ends the block: every
// later Write until the next Open does nothing, so no fragment is glued to the
// cut line, and the failure handler, when set, is called once.
#pragma once

#include <ctime>
#include <functional>
#include <string>

class OperationJournal {
public:
    // Local date and time; replaceable so tests can fix the day.
    using Clock = std::function<std::tm()>;
    // Told that a write of the open block has failed.
    using WriteFailureHandler = std::function<void()>;

    explicit OperationJournal(std::string folder = ".", Clock clock = {});
    ~OperationJournal();
    OperationJournal(const OperationJournal&) = delete;
    OperationJournal& operator=(const OperationJournal&) = delete;

    // Opens the file of today, starts a new block and writes the banner.
    // Returns LogOpened(): false when the file cannot be opened (folder not
    // writable, ...) or is no regular file; then every Write does nothing
    // until the next successful Open. A failed banner write still returns
    // true (the file is open) and counts as the block's failed write.
    bool Open();

    // Appends the formatted UTF-8 text, converted to Windows-1251, when open
    // and no write of this block has failed. A write that fails may leave
    // part of the text in the file.
    void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Closes the file when open; otherwise nothing. WriteFailed() keeps its
    // value until the next Open.
    void Close();

    bool LogOpened() const { return LogFile >= 0; }

    // True once a write of the block opened last has failed.
    bool WriteFailed() const { return writeFailed_; }

    // Sets the function called at the first failed write of a block, once per
    // block. When the block open now has already failed and that was not yet
    // reported, `handler` is called at once. An empty function removes it.
    void SetWriteFailureHandler(WriteFailureHandler handler);

    // File name for a date, e.g. "Log_2008-03-07.txt".
    static std::string FileName(const std::tm& date);
    // Path of the file the last Open used (or tried).
    const std::string& Path() const { return path_; }
    // The local time the last Open read (the banner's time), also when the
    // file could not be opened.
    const std::tm& OpenedAt() const { return openedAt_; }

private:
    // Writes all of `bytes`; on failure ends the block (see the top).
    void Append(const std::string& bytes);
    void ReportWriteFailure();

    std::string folder_;
    Clock clock_;
    int LogFile = -1;
    std::string path_;
    std::tm openedAt_{};
    bool writeFailed_ = false;
    bool failureReported_ = false;
    WriteFailureHandler onWriteFailure_;
};

// Converts UTF-8 text to Windows-1251; a character without a Windows-1251
// form, and each malformed byte, becomes one '?'. Without a working
// converter every non-ASCII character becomes '?'.
std::string Utf8ToCp1251(const std::string& utf8);
// Converts Windows-1251 text to UTF-8 (for reading journals back).
std::string Cp1251ToUtf8(const std::string& cp1251);
