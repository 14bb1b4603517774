// Console: what mbtester-cli shows and asks on the terminal while a command
// runs, and its event pump.
//
// - the confirmation question on stderr, its answer read from stdin, unless
//   the user said --yes;
// - an error that escaped an operation (ShowErrorReport) to stderr, and the
//   run fails (ErrorReported);
// - the progress line (a scan's or a search's progress and time left) on
//   stderr, only when options.progress (stderr is a terminal);
// - with options.verbose, every line of the event box to stderr as it comes
//   (Echo).
// ProcessMessages turns a Ctrl-C or SIGTERM (StopSignal) into the stop
// handler; WaitForActivity sleeps on the serial line and the signal pipe.
#pragma once

#include <functional>
#include <string>

#include "modbus/EventPump.h"

class Console : public EventPump {
public:
    struct Options {
        bool assumeYes = false;  // answer every confirmation with Yes
        bool verbose = false;    // echo every event box line to stderr
        bool progress = false;   // show the progress line on stderr
    };

    explicit Console(Options options);

    // Called from ProcessMessages when a stop signal has come.
    void SetStopHandler(std::function<void()> handler) { stopHandler_ = std::move(handler); }

    // "<caption>: <text> [y/n] " on stderr, the answer from stdin; Yes at
    // once with --yes.
    bool Confirm(const std::string& text, const std::string& caption);
    // A line of the event box: on stderr with --verbose.
    void Echo(const std::string& line);
    // "mbtester-cli: <text>" on stderr; the run has failed.
    void ShowErrorReport(const std::string& text);
    // True once an error report has been shown.
    bool ErrorReported() const { return errorReported_; }

    // Shows `text` as the progress line on stderr (when options.progress),
    // in place of the one shown before.
    void ShowProgress(const std::string& text);
    // Clears the progress line, if one is shown.
    void EndProgress();

    // EventPump
    void ProcessMessages() override;
    void WaitForActivity(int inputFd, int maxWaitMs) override;

private:
    Options options_;
    std::function<void()> stopHandler_;
    bool progressShown_ = false;
    bool errorReported_ = false;
};
