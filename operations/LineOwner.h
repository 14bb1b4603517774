// LineOwner: who holds the line.
//
// One port, one line: a device operation, the line-settings search, the line
// monitor, a register session (and whatever comes later) must never use it
// at the same time. The holder takes the line for as long as it works and
// gives it back at the end (LineHold, whatever way it ends); a second taker
// gets nothing and must do nothing. Anyone may ask the holder to stop
// (StopHolder: the close of the main window, Ctrl-C on the command line),
// and everyone who listens is told each time the line is taken or freed:
// the main window greys its operation buttons by it, a close that waited
// for the holder to end is carried out by it.
//
// On the thread of the windows and of the command line; it knows no toolkit.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

enum class LineHolder : uint8_t {
    lhOperation,  // a scan, an address change, the correction, the factory reset
    lhSearch,     // the line-settings search
    lhMonitor,    // the line monitor
    lhRegisters,  // a register session: read, poll, write, identification
};

class LineOwner;

// The line taken: empty when it was held already. Gives the line back when
// it ends, or at Release.
class LineHold {
public:
    LineHold() = default;
    LineHold(LineHold&& other) noexcept : owner_(other.owner_) { other.owner_ = nullptr; }
    LineHold& operator=(LineHold&& other) noexcept;
    ~LineHold() { Release(); }
    LineHold(const LineHold&) = delete;
    LineHold& operator=(const LineHold&) = delete;

    explicit operator bool() const { return owner_ != nullptr; }
    void Release();

private:
    friend class LineOwner;
    explicit LineHold(LineOwner* owner) : owner_(owner) {}
    LineOwner* owner_ = nullptr;
};

class LineOwner {
public:
    using Listener = std::function<void()>;

    LineOwner() = default;
    LineOwner(const LineOwner&) = delete;
    LineOwner& operator=(const LineOwner&) = delete;

    // Takes the line for `holder`, whose work `stop` ends (it only asks: the
    // holder ends at its next chance). An empty hold when the line is held.
    [[nodiscard]] LineHold Take(LineHolder holder, std::function<void()> stop);

    bool IsFree() const { return !holder_; }
    std::optional<LineHolder> Holder() const { return holder_; }
    // Asks the holder to stop; nothing when the line is free.
    void StopHolder();

    // `listener` is told after every take and every release. Returns its
    // number for Unlisten.
    int Listen(Listener listener);
    void Unlisten(int number);

private:
    friend class LineHold;
    void Free();
    void Tell();

    std::optional<LineHolder> holder_;
    std::function<void()> stop_;
    std::vector<std::pair<int, Listener>> listeners_;
    int nextListener_ = 1;
};
