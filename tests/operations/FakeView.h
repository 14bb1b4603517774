// FakeView: a MainView for tests that records what the operation handlers
// show.
//
// Lists, selectors, LogText and LogBox are kept as plain values the test can
// set up and compare. Confirm answers from `confirmAnswer` and counts the
// questions; ShowMessage records the boxes. `onProcessMessages` runs inside
// every ProcessMessages (to press Stop at a chosen moment, or to click another
// button while an operation runs); `onWait` inside every WaitForActivity,
// which only a request's answer wait calls. Whether the line is free is
// recorded at every wait (`buttonsEnabled`, kept by Follow), so a test can
// see that the buttons were off during a wait.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modbus/EventPump.h"
#include "operations/LineOwner.h"
#include "ui/MainView.h"

class FakeView : public MainView {
public:
    struct Combo {
        std::vector<std::string> items;
        int selected = -1;
        bool operator==(const Combo&) const = default;
    };

    // As the window starts: fixed lists "1".."255" with "1" selected, the
    // scan's selectors empty; the range lists start at "1" too.
    FakeView() {
        for (Selector s : {Selector::SlaveAdrFrom, Selector::SlaveAdrTo, Selector::SetSlaveIdValue,
                           Selector::SelSlaveId, Selector::SelSlaveIdValue, Selector::SetResetId}) {
            for (int i = 1; i <= 255; ++i) combos[s].items.push_back(std::to_string(i));
            combos[s].selected = 0;
        }
        combos[Selector::SetSlaveIdNumber] = {};
        combos[Selector::SetCorrectionId] = {};
    }

    // Selects the item with text `text`, or no item when there is none.
    void Select(Selector s, const std::string& text) {
        Combo& c = combos[s];
        c.selected = -1;
        for (size_t i = 0; i < c.items.size(); ++i) {
            if (c.items[i] == text) c.selected = static_cast<int>(i);
        }
    }
    std::vector<std::string>& Lines(ResultList list) { return lists[list]; }

    // State.
    std::map<ResultList, std::vector<std::string>> lists;
    std::map<Selector, Combo> combos;
    std::string logText = "ничего не сделано";
    std::vector<std::string> logBox;
    bool buttonsEnabled = true;

    // Script and record.
    bool confirmAnswer = true;
    int questions = 0;
    std::vector<std::string> messages;  // "caption: text"
    std::vector<bool> buttonsAtWait;    // buttonsEnabled at every WaitForActivity
    std::vector<bool> buttonsAtQuestion;  // buttonsEnabled at every Confirm
    int buttonChanges = 0;
    std::vector<std::array<int, 3>> progress;
    int turns = 0;  // ProcessMessages calls
    std::function<void()> onProcessMessages;
    std::function<void()> onWait;

    void ClearList(ResultList list) override { lists[list].clear(); }
    void AddLine(ResultList list, const std::string& line) override { lists[list].push_back(line); }
    std::optional<std::string> SelectedText(Selector s) const override {
        auto it = combos.find(s);
        if (it == combos.end() || it->second.selected < 0 ||
            it->second.selected >= static_cast<int>(it->second.items.size())) {
            return std::nullopt;
        }
        return it->second.items[static_cast<size_t>(it->second.selected)];
    }
    void ClearSelector(Selector s) override { combos[s] = {}; }
    void AddSelectorItem(Selector s, const std::string& item) override {
        combos[s].items.push_back(item);
    }
    void SelectFirst(Selector s) override { combos[s].selected = combos[s].items.empty() ? -1 : 0; }
    void SetLogText(const std::string& text) override { logText = text; }
    void ClearLogBox() override { logBox.clear(); }
    void AddLogBox(const std::string& line) override { logBox.push_back(line); }
    void ShowMessage(const std::string& text, const std::string& caption) override {
        messages.push_back(caption + ": " + text);
    }
    bool Confirm(const std::string& text, const std::string& caption) override {
        ++questions;
        buttonsAtQuestion.push_back(buttonsEnabled);
        messages.push_back(caption + ": " + text + " ?");
        return confirmAnswer;
    }
    // Keeps `buttonsEnabled` as the main window keeps its buttons: enabled
    // while `line` is free.
    void Follow(LineOwner& line) {
        line.Listen([this, &line] {
            buttonsEnabled = line.IsFree();
            ++buttonChanges;
        });
    }
    void ScanProgress(int index, int total, int found) override {
        progress.push_back({index, total, found});
    }
    void ProcessMessages() override {
        ++turns;
        if (onProcessMessages) onProcessMessages();
    }
    void WaitForActivity(int inputFd, int maxWaitMs) override {
        buttonsAtWait.push_back(buttonsEnabled);
        if (onWait) onWait();
        pump_.WaitForActivity(inputFd, maxWaitMs);
    }

private:
    PollEventPump pump_;
};
