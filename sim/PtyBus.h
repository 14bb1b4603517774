// PtyBus: a DeviceBus served on a pseudo-terminal, so that any program that
// opens a serial device can talk to the simulated line.
//
// Start opens a pseudo-terminal pair, sets it raw at the bus's speed and
// format, and serves its master side on a background thread; a Modbus master
// opens SlavePath() (or the optional link to it) like a serial port. The bus
// keeps a descriptor of the slave side open itself, so the master side never
// sees a hang-up while the program under test closes and reopens the port for
// every request; bytes sent while nobody else has the port open wait in the
// terminal until that program purges them.
//
// A request ends when the line has been silent for the bus's frame gap
// (t3.5 or the configured time). The thread then hands the frame to the
// DeviceBus, with the master's line settings as far as the terminal keeps
// them (PtyLine.h: speed, stop bits, odd parity; even parity looks like
// none), and schedules the answer: each piece after its silence, every
// byte spaced at the baud rate when pacing is on. Answers are output at their
// moments while the thread goes on reading and framing requests, as on a real
// line where one slow device does not stop the others from hearing their
// requests: every request is a frame of its own whatever the devices are
// doing. Scheduled bytes are written in time order, whichever answer they
// belong to, so a late answer can collide with a later one on the line, as it
// would on a cable; nothing is suppressed or reordered. Should the terminal
// be full (a master that never reads), output waits for room, later bytes
// behind earlier ones, and an answer that finds more than kMaxPendingBytes
// still waiting is dropped, as a full receive buffer loses bytes.
//
// The flag TIOCEXCL of the terminal lives as long as the pseudo-terminal,
// which the bus keeps alive; on a real serial line it ends with the last
// close of the device. So the thread also watches the slave device for
// closes (inotify) and clears the flag when it is set while nobody holds the
// device open: no other process, and not this one through a descriptor
// other than the bus's own (the bus serves in-process in tests). A program
// killed while it held the port exclusively thus does not lock the line for
// every later open, and a live holder's flag stays. Holders are found
// through /proc as serial/PortHolders.h describes; processes this user may
// not look at are not seen. A batch of events that ends in an open is left
// alone: a master that closes and reopens for every request is a live
// holder, and looking through /proc then would only delay its answer.
//
// With `echo` on, every byte read from the master is written back at once,
// before any answer, as an echoing RS-485 adapter does.
//
// A tap (LineTap.h), when set, gets every byte on the line at its moment: a
// request byte as it is read, an answer byte as it is written. The echo is
// the master's own adapter hearing its request, not a second frame on the
// cable, so the tap carries the request once.
//
// The thread sleeps in poll between events and never spins; Stop wakes it
// through an eventfd, joins it, drops output not yet written, closes the
// terminal and removes the link.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/DeviceBus.h"
#include "sim/LineTap.h"

// One frame as the bus saw it, for the -v log.
struct FrameEvent {
    enum Direction { feReceived, feSent };
    Direction direction = feReceived;
    std::chrono::system_clock::time_point time;
    std::vector<uint8_t> bytes;
    RequestFate fate = RequestFate::rfAnswered;  // for a received frame
};
using FrameLog = std::function<void(const FrameEvent&)>;

struct PtyBusStats {
    uint64_t requests = 0;  // frames received
    uint64_t answers = 0;   // frames answered
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;
    // The bus's own turnaround: from the last byte of a request to the first
    // answer byte written, less the silences that faults put in front. It
    // includes the frame gap the bus waits for, not the output of other
    // answers meanwhile. A benchmark subtracts it to see the master's own time.
    std::chrono::nanoseconds turnaroundTotal{0};
    std::chrono::nanoseconds turnaroundMax{0};
    std::chrono::nanoseconds turnaroundLast{0};
    uint64_t answersDropped = 0;    // answers dropped because the terminal stayed full
    uint64_t exclusiveCleared = 0;  // stale TIOCEXCL flags cleared (nobody held the device)
    // Answers the bus, held up by a busy machine, wrote with a pause of a
    // frame gap or more between two bytes that were due closer: on the line
    // (and on the tap) they are two fragments.
    uint64_t answersSplit = 0;
};

class PtyBus {
public:
    // Output still waiting beyond which a new answer is dropped.
    static constexpr size_t kMaxPendingBytes = 64 * 1024;

    explicit PtyBus(std::shared_ptr<DeviceBus> bus);
    ~PtyBus();  // Stop()
    PtyBus(const PtyBus&) = delete;
    PtyBus& operator=(const PtyBus&) = delete;

    // Called on the serving thread for every frame received and every answer
    // piece sent. Set it before Start.
    void SetFrameLog(FrameLog log) { log_ = std::move(log); }

    // Copies the line to `tap` from Start on. Set it before Start.
    void SetTap(std::shared_ptr<LineTap> tap) { tap_ = std::move(tap); }

    // Opens the pseudo-terminal, makes the link at `linkPath` unless it is
    // empty (rules in DeviceLink.h) and starts serving. Returns true on
    // success. On failure returns false with `*error` set; nothing is left
    // open and no link is made. Fails when already started.
    bool Start(const std::string& linkPath, std::string* error);

    // Stops serving, joins the thread, closes the terminal, removes the link.
    // Safe to call more than once and without Start.
    void Stop();

    // What a master opens, e.g. "/dev/pts/4"; empty before Start.
    const std::string& SlavePath() const { return slavePath_; }
    const std::string& LinkPath() const { return linkPath_; }

    DeviceBus& Bus() { return *bus_; }
    PtyBusStats Stats() const;

private:
    using Clock = std::chrono::steady_clock;
    // Bytes written back to back at one moment: a whole piece, or one byte
    // of it when pacing is on.
    struct Chunk {
        std::vector<uint8_t> bytes;
        size_t written = 0;          // how many went out already (terminal was full)
        std::vector<uint8_t> piece;  // the whole piece, logged when its first chunk goes
        RequestFate fate = RequestFate::rfAnswered;
        bool firstOfAnswer = false;  // its first byte counts for the turnaround
        Clock::time_point requestEnd;
        Clock::duration frontDelay{};  // silences the faults put in front
        bool echo = false;             // the adapter's echo: not for the tap
        bool tapped = false;           // handed to the tap already
    };

    void Serve();
    void Schedule(const BusReply& reply, Clock::time_point requestEnd, Clock::time_point start);
    // Writes every chunk whose moment has come, in time order. Returns true
    // when the terminal is full and the rest must wait for room.
    bool WriteDue();
    // The previous answer byte: when it was written, and when it was due.
    Clock::time_point lastAnswerWrite_{};
    Clock::time_point lastAnswerDue_{};
    bool answerSplit_ = false;  // the answer being written was counted in answersSplit
    void ScheduleEcho(const uint8_t* bytes, size_t size);
    void NoteFirstByte(const Chunk& chunk);
    // After a close of the slave device: clears a TIOCEXCL nobody holds.
    void ClearStaleExclusive();
    void Log(FrameEvent::Direction direction, std::vector<uint8_t> bytes, RequestFate fate);

    std::shared_ptr<DeviceBus> bus_;
    FrameLog log_;
    std::shared_ptr<LineTap> tap_;
    int masterFd_ = -1;
    int slaveFd_ = -1;  // held open so that the master side never hangs up
    int stopFd_ = -1;   // eventfd
    int watchFd_ = -1;  // inotify: closes of the slave device
    std::string slavePath_;
    std::string linkPath_;
    std::thread thread_;
    // Output waiting for its moment; equal moments keep the order they were
    // scheduled in. Only the serving thread touches it.
    std::multimap<Clock::time_point, Chunk> pending_;
    size_t pendingBytes_ = 0;
    mutable std::mutex statsMutex_;
    PtyBusStats stats_;
};
