// ScratchFolder: a fresh folder under the system's temporary folder for each
// test, removed with everything in it; whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// SetUp stores the new folder's path in dir_ before the test body runs, and the other members
// build on it. A derived fixture with its own SetUp must call this one before using Path or
// Entries. Files are read and written as raw bytes, so a test sees the line ends that are really
// on disk.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        do {
            dir_ =
                (std::filesystem::temp_directory_path() / ("mbt-win-" + std::to_string(random())))
                    .string();
        } while (!std::filesystem::create_directory(dir_));
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload does not throw for a file that cannot be deleted, so cleaning up
        // does not fail the test.
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    static std::string ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string dir_;
};
