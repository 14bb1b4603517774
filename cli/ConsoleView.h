// ConsoleView: the main window of the command line.
//
// Keeps the result lists, the selectors, LogText and LogBox in memory, with
// the same items and selections the window starts with, so the operations run
// unchanged. The confirmation question is asked on the terminal (stderr, answer
// read from stdin) unless the user said --yes; message boxes go to stderr.
// ProcessMessages turns a Ctrl-C or SIGTERM (StopSignal) into the Stop
// button; WaitForActivity sleeps on the serial line and the signal pipe.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "operations/MainView.h"

class ConsoleView : public MainView {
public:
    struct Options {
        bool assumeYes = false;  // answer every confirmation with Yes
        bool verbose = false;    // echo every LogBox notice to stderr
        bool progress = false;   // show the progress line of a scan or search on stderr
    };

    explicit ConsoleView(Options options);

    // Called from ProcessMessages when a stop signal has come.
    void SetStopHandler(std::function<void()> handler) { stopHandler_ = std::move(handler); }

    // Selects the item `text` of `selector`. Returns false, changing nothing,
    // when the selector has no such item.
    bool Select(Selector selector, const std::string& text);

    const std::vector<std::string>& Lines(ResultList list) const;
    const std::vector<std::string>& SelectorItems(Selector selector) const;
    const std::string& LogText() const { return logText_; }
    const std::vector<std::string>& LogBox() const { return logBox_; }

    // Shows `text` as the progress line on stderr (when options.progress),
    // in place of the one shown before.
    void ShowProgress(const std::string& text);
    // Clears the progress line, if one is shown.
    void EndProgress();

    void ClearList(ResultList list) override;
    void AddLine(ResultList list, const std::string& line) override;
    std::optional<std::string> SelectedText(Selector selector) const override;
    void ClearSelector(Selector selector) override;
    void AddSelectorItem(Selector selector, const std::string& item) override;
    void SelectFirst(Selector selector) override;
    void SetLogText(const std::string& text) override;
    void ClearLogBox() override;
    void AddLogBox(const std::string& line) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    void SetOperationButtonsEnabled(bool) override {}
    void ScanProgress(int index, int total, int found) override;
    void ProcessMessages() override;
    void WaitForActivity(int inputFd, int maxWaitMs) override;

private:
    struct Combo {
        std::vector<std::string> items;
        int selected = -1;
    };
    static constexpr size_t kLists = 4;
    static constexpr size_t kSelectors = 8;

    Combo& ComboOf(Selector selector) { return combos_[static_cast<size_t>(selector)]; }
    const Combo& ComboOf(Selector selector) const { return combos_[static_cast<size_t>(selector)]; }

    Options options_;
    std::function<void()> stopHandler_;
    std::array<std::vector<std::string>, kLists> lists_;
    std::array<Combo, kSelectors> combos_;
    std::string logText_ = "ничего не сделано";
    std::vector<std::string> logBox_;
    bool progressShown_ = false;
};
