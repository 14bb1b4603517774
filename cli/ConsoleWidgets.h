// ConsoleWidgets: the main window's widgets (ui/MainWidgets.h) on the
// command line.
//
// mbtester-cli drives the window's own presenter (ui/MainPresenter.h) over
// them, as the Qt and Win32 windows drive it over theirs. Like a toolkit they
// decide nothing. Each control keeps in memory what the presenter puts there
// (items, selection, text), for the command to select in as a user does
// (Select) and to read the results back from (Items, Text). The rest goes to
// the terminal:
// - message boxes to stderr;
// - the confirmation question on stderr, its answer read from stdin, unless
//   the user said --yes;
// - an error that escaped a handler (ShowErrorReport) to stderr, and the run
//   fails (ErrorReported);
// - the status bar (the scan's progress and time left) as the progress line
//   on stderr, only when options.progress (stderr is a terminal);
// - with options.verbose, every line of the event box to stderr as it comes.
// Enabling controls and commands changes nothing here; no file name is asked
// for, no folder is opened, no other window is shown.
// ProcessMessages turns a Ctrl-C or SIGTERM (StopSignal) into the stop
// handler (the Stop button); WaitForActivity sleeps on the serial line and
// the signal pipe. The search and the monitor, which run without the
// presenter, use them as their event pump and progress line too.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ui/MainWidgets.h"

class ConsoleWidgets : public MainWidgets {
public:
    struct Options {
        bool assumeYes = false;  // answer every confirmation with Yes
        bool verbose = false;    // echo every event box line to stderr
        bool progress = false;   // show the status bar as the progress line on stderr
    };

    explicit ConsoleWidgets(Options options);

    // Called from ProcessMessages when a stop signal has come.
    void SetStopHandler(std::function<void()> handler) { stopHandler_ = std::move(handler); }

    // Selects the item `text` of a drop-down list, as a user does. Returns
    // false, changing nothing, when the list has no such item.
    bool Select(MainControl control, const std::string& text);

    const std::vector<std::string>& Items(MainControl control) const;
    const std::string& Text(MainControl control) const;
    // True once an error report has been shown.
    bool ErrorReported() const { return errorReported_; }

    // Shows `text` as the progress line on stderr (when options.progress),
    // in place of the one shown before.
    void ShowProgress(const std::string& text);
    // Clears the progress line, if one is shown.
    void EndProgress();

    // MainWidgets
    void ClearItems(MainControl control) override;
    void AddItem(MainControl control, const std::string& item) override;
    int CurrentIndex(MainControl control) const override;
    void SetCurrentIndex(MainControl control, int index) override;
    void ScrollToEnd(MainControl) override {}
    void SetText(MainControl control, const std::string& text) override;
    void SetEnabled(MainControl, bool) override {}
    void SetCommandEnabled(MainCommand, bool) override {}
    void SetStatusText(const std::string& text) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    void ShowErrorReport(const std::string& text) override;
    std::string AskSaveName() override { return {}; }
    bool OpenFolder(const std::string&) override { return false; }
    void ShowSettingsDialog() override {}
    void ShowLineSearchDialog() override {}
    void ShowMonitorWindow() override {}
    bool MonitorRunning() const override { return false; }
    void StopMonitor() override {}
    void ShowRegisterWindow() override {}
    bool RegistersRunning() const override { return false; }
    void StopRegisters() override {}
    void CloseWindow() override {}
    void ProcessMessages() override;
    void WaitForActivity(int inputFd, int maxWaitMs) override;

private:
    struct Control {
        std::vector<std::string> items;
        int selected = -1;
        std::string text;
    };

    Control& Of(MainControl control) { return controls_[static_cast<size_t>(control)]; }
    const Control& Of(MainControl control) const { return controls_[static_cast<size_t>(control)]; }

    Options options_;
    std::function<void()> stopHandler_;
    std::array<Control, kMainControls> controls_;
    bool progressShown_ = false;
    bool errorReported_ = false;
};
