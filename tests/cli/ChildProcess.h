// ChildProcess: a program run as a child, for end-to-end tests.
//
// Start forks and execs `argv` in `workDir` with stdin from `input` (a file
// written beforehand; empty: /dev/null), stdout and stderr into files, or
// stdout into a pipe when the test reads it while the child runs (mbsim's
// first line). Finish waits with a bound and kills the child when the bound
// passes, so a hung child fails the test instead of hanging it; the
// destructor ends a child still running, by its own pid only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    struct Result {
        int exitStatus = -1;  // -1: killed by a signal or never ended
        std::string out;
        std::string err;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (pipeFd_ >= 0) close(pipeFd_);
    }

    // `pipeStdout`: stdout goes to a pipe read with ReadLine; else to a file.
    // `stderrPath`: a device (a terminal) for stderr instead of a file.
    bool Start(const std::vector<std::string>& argv, const std::string& workDir,
               const std::string& input = "", bool pipeStdout = false,
               const std::string& stderrPath = "") {
        outPath_ = workDir + "/.child-out-" + std::to_string(++counter_);
        errPath_ = workDir + "/.child-err-" + std::to_string(counter_);
        std::string inPath = "/dev/null";
        if (!input.empty()) {
            inPath = workDir + "/.child-in-" + std::to_string(counter_);
            std::ofstream(inPath) << input;
        }
        int fds[2] = {-1, -1};
        if (pipeStdout && pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            if (chdir(workDir.c_str()) != 0) _exit(127);
            const int in = open(inPath.c_str(), O_RDONLY);
            const int out =
                pipeStdout ? fds[1] : open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = stderrPath.empty()
                                ? open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                : open(stderrPath.c_str(), O_WRONLY | O_NOCTTY);
            if (in < 0 || out < 0 || err < 0) _exit(127);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            // The child holding the pipe's read end itself would never see
            // its reader go away.
            if (pipeStdout) close(fds[0]);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        if (pipeStdout) {
            close(fds[1]);
            pipeFd_ = fds[0];
        }
        return true;
    }

    pid_t Pid() const { return pid_; }

    // Closes the read end of the piped stdout, as a reader that goes away
    // (`| head`) does.
    void ClosePipe() {
        if (pipeFd_ >= 0) close(pipeFd_);
        pipeFd_ = -1;
    }

    // One line of the piped stdout, without its newline; nullopt when none
    // came within `timeoutMs`.
    std::optional<std::string> ReadLine(int timeoutMs) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{pipeFd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            if (read(pipeFd_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }

    // Waits for the end at most `timeoutMs`; kills the child when it is late.
    Result Finish(int timeoutMs = 30000) {
        Result r;
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        pid_t done = 0;
        while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (done == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        } else if (WIFEXITED(status)) {
            r.exitStatus = WEXITSTATUS(status);
        }
        pid_ = -1;
        r.out = Slurp(outPath_);
        r.err = Slurp(errPath_);
        return r;
    }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static inline int counter_ = 0;
    pid_t pid_ = -1;
    int pipeFd_ = -1;
    std::string outPath_, errPath_;
};
