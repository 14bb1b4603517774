// A pseudo-terminal standing in for a serial device: the test holds the
// master side as the far end of the line, RS232Sync opens the slave path.
// The pair also keeps one slave descriptor open, so the terminal outlives
// the port's own close and its attributes can be inspected.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class PtyPair {
public:
    PtyPair();  // fails the running test when no pseudo-terminal can be had
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int Master() const { return master_; }
    int Slave() const { return slave_; }
    const std::string& SlavePath() const { return slavePath_; }

    // Writes all bytes to the master side, i.e. onto the port's input.
    void Send(const std::vector<uint8_t>& bytes);
    // Reads from the master side until `count` bytes came or `bound` passed.
    std::vector<uint8_t> Receive(size_t count,
                                 std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Closes the master side: the slave is hung up, as when an adapter is pulled.
    void HangUp();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Runs `body` in a forked child and returns its exit code (-1 if it did not
// exit normally). The child must report through the exit code only.
int RunInChild(int (*body)(const std::string& path), const std::string& path);
