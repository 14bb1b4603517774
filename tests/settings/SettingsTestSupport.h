// Helpers for the settings tests: a scratch folder per test, whole-file
// reads and writes, and running a piece of code in a child process, optionally
// as the unprivileged user 65534 (the tests run as root in CI, and root
// ignores permission bits).
#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

class ScratchFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "mbt-settings-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Let an unprivileged child reach files in here.
        chmod(dir_.c_str(), 0755);
        ini_ = dir_ + "/settings.ini";
    }
    void TearDown() override {
        chmod(dir_.c_str(), 0755);
        std::filesystem::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    static void WriteText(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }
    static std::string ReadText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        return names;
    }

    std::string dir_;
    std::string ini_;
};

// Runs `body` in a forked child and returns its exit code (-1 when the child
// did not exit normally). With `asNobody` the child first drops to uid/gid
// 65534 when it is root.
inline int RunInChild(const std::function<int()>& body, bool asNobody) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (asNobody && geteuid() == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        }
        _exit(body());
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
