// LineMonitor: the passive line monitor. It listens to the line and reports
// every frame the devices and any master put on it, without sending a byte.
//
// Run opens the configured port (settings.ini's port through the port map:
// a serial device or a tcp:// gateway; an mbtcp:// one, which hears no line,
// is refused unopened) through a ReadOnlyPort, which has no way to write,
// waits for a gateway's connection as an exchange does (bounded by the
// time-out; Stop ends the wait), sets the line's baud rate,
// data bits, parity and stop bits where the port configures the line, and
// the driver's RS-485 mode when the settings ask for it (the transceiver
// then stays in receive). Then it reads until Stop, the duration, or a
// failure of the port, and closes the port again.
//
// Everything runs on the caller's thread, as the device operations do: every
// pass hands the front end a turn (EventPump::ProcessMessages), and between
// passes it sleeps in EventPump::WaitForActivity, never spinning. How it
// reads: while the line is quiet it sleeps on the port until input comes;
// once a frame has begun it does not wake for every byte (a paced answer at
// 115200 bit/s would wake it 11520 times a second) but sleeps without the
// port for a little over half the silence (LineSilence), 2 ms at most, then
// takes in one read whatever has come; when a read finds nothing it sleeps
// on the port again until the silence can be over. A frame thus ends at the
// first read that finds the line silent since its last bytes for the
// silence or longer (FrameSplitter.h). The reads mark the bytes' moments to
// within that sleep: two frames less than about one and a half silences
// apart can come in one read, and are then told apart by their bytes
// (FrameSplitter.h). A line that never pauses is read in passes of at most
// 64 KiB: its frames (cut at the longest RTU frame, FrameSplitter.h) are
// handed on as they are cut, and Stop and the duration are seen after every
// pass, so that neither the time to stop nor the memory grows with the
// flood. A front end that holds
// the thread (a modal dialog) delays the reads; what came meanwhile is then
// read at once.
//
// Frames are handed to the front end as each ends, with their role and the
// counts (FramePairing.h); the result says why the monitor ended and, when
// the port failed, how (PortFailure, as the Modbus master reports it).
#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "modbus/EventPump.h"
#include "modbus/ModbusMaster.h"
#include "operations/FramePairing.h"
#include "settings/LinkSettings.h"

enum MonitorEnd : uint8_t {
    meDuration,    // the duration has passed
    meStopped,     // Stop (the button, Ctrl-C)
    mePortFailed,  // the port would not open or take its settings, or failed
    // The port hands over only the answers to its own requests (a Modbus TCP
    // gateway's, SerialPort::HearsLine): nothing was opened, nothing heard
    // (kMonitorBehindModbusTcp says why).
    meNotHeard,
};

// Why the monitor refuses a line behind a Modbus TCP gateway.
inline constexpr const char* kMonitorBehindModbusTcp =
    "прослушивание линии через шлюз Modbus TCP невозможно: шлюз передаёт только ответы на "
    "запросы";

struct MonitorResult {
    MonitorEnd end = meStopped;
    // trOpenFailed, trConfigFailed or trReadFailed with mePortFailed; trOk
    // otherwise.
    PortFailure failure;
    MonitorSummary summary;
    // From the moment the monitor listened to its end; zero when it never
    // listened.
    std::chrono::microseconds listened{0};
};

class LineMonitor {
public:
    // Called once the port listens, with the silence that ends a frame.
    using ListeningHandler = std::function<void(std::chrono::microseconds silence)>;
    // Called for every frame as it ends.
    using FrameHandler = std::function<void(const MonitorFrame& frame)>;

    // `settings` is read when Run starts. `portFactory` makes the port the
    // monitor opens (its SerialPort is handed to a ReadOnlyPort once it is
    // known to hear the line).
    LineMonitor(const LinkSettings& settings, EventPump& pump, PortFactory portFactory);

    // Listens until Stop, until `duration` has passed since the port
    // listened (none: until Stop), or until the port fails. A frame still
    // open at the end is reported as it is, and a request still waiting
    // counts as unanswered. Returns at once, doing nothing, with meStopped
    // when called while it runs (from a nested event), and with meNotHeard
    // when the port would not hear the line.
    MonitorResult Run(std::optional<std::chrono::milliseconds> duration,
                      const ListeningHandler& onListening, const FrameHandler& onFrame);

    // The Stop button: Run ends at its next pass. Nothing else; harmless
    // while nothing runs (the next Run clears it).
    void Stop() { stopRequested_ = true; }
    bool Running() const { return running_; }

private:
    const LinkSettings& settings_;
    EventPump& pump_;
    PortFactory portFactory_;
    bool stopRequested_ = false;
    bool running_ = false;
};
