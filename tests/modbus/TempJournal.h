// TempJournal: an operation journal in a fresh temporary folder with a fixed
// clock, opened at once, and the means to read the file back.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "journal/OperationJournal.h"

class TempJournal {
public:
    // With `openable` false the journal points into a folder that does not
    // exist, so Open fails as it does on an unwritable folder.
    explicit TempJournal(bool openable = true) {
        // A new folder of a random name (mkdtemp is POSIX only).
        std::random_device random;
        do {
            dir_ =
                std::filesystem::temp_directory_path() / ("mbt-modbus-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(dir_));
        const std::string folder = openable ? dir_.string() : (dir_ / "missing").string();
        journal_ = std::make_unique<OperationJournal>(folder, [] {
            std::tm t{};
            t.tm_year = 2008 - 1900;
            t.tm_mon = 2;
            t.tm_mday = 7;
            t.tm_hour = 10;
            t.tm_min = 20;
            t.tm_sec = 30;
            return t;
        });
        journal_->Open();
    }
    ~TempJournal() {
        journal_.reset();
        std::filesystem::remove_all(dir_);
    }

    OperationJournal& journal() { return *journal_; }
    const std::filesystem::path& dir() const { return dir_; }

    // The bytes of the file (Windows-1251) as the program wrote them; ""
    // when there is no file. Read in text mode: on Windows the journal's
    // line feeds are CR LF on disk (tests/windows checks those bytes) and
    // come back as the program's line feeds; elsewhere the bytes are as they are.
    std::string Raw() const {
        std::ifstream in(dir_ / "Log_2008-03-07.txt");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The file after its three banner lines, as UTF-8.
    std::string Lines() const {
        const std::string text = Cp1251ToUtf8(Raw());
        size_t at = 0;
        for (int i = 0; i < 3 && at != std::string::npos; ++i) {
            at = text.find('\n', at);
            if (at != std::string::npos) ++at;
        }
        return at == std::string::npos ? std::string() : text.substr(at);
    }

private:
    std::filesystem::path dir_;
    std::unique_ptr<OperationJournal> journal_;
};

inline size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}
