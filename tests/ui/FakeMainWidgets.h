// FakeMainWidgets: the main window's widgets as plain values, for the
// presenter's tests on any system.
//
// Items, selections, texts and enabled states are kept per control and per
// command; message boxes, error reports and the other windows are recorded.
// Confirm answers from `confirmAnswer`; AskSaveName gives `saveName`;
// OpenFolder answers `folderOpens`. `onProcessMessages` runs inside every
// ProcessMessages (to press a button while an operation runs, as a nested
// click does); WaitForActivity sleeps the slice it is given, so that a wait
// on the line really passes its time.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ui/MainWidgets.h"

class FakeMainWidgets : public MainWidgets {
public:
    struct Box {
        std::string text;
        std::string caption;
        bool operator==(const Box&) const = default;
    };

    FakeMainWidgets() {
        enabled.fill(true);
        commandEnabled.fill(true);
    }

    const std::vector<std::string>& Items(MainControl c) const { return items[Index(c)]; }
    int Selected(MainControl c) const { return current[Index(c)]; }
    // Selects the item `text` of a drop-down list, as a user does.
    void Choose(MainControl c, const std::string& text) {
        current[Index(c)] = -1;
        for (size_t i = 0; i < Items(c).size(); ++i) {
            if (Items(c)[i] == text) current[Index(c)] = static_cast<int>(i);
        }
    }

    // MainWidgets
    void ClearItems(MainControl c) override {
        items[Index(c)].clear();
        current[Index(c)] = -1;
    }
    void AddItem(MainControl c, const std::string& item) override {
        items[Index(c)].push_back(item);
    }
    int CurrentIndex(MainControl c) const override { return current[Index(c)]; }
    void SetCurrentIndex(MainControl c, int index) override { current[Index(c)] = index; }
    void ScrollToEnd(MainControl c) override { scrolledToEnd[Index(c)] = true; }
    void SetText(MainControl c, const std::string& value) override { text[Index(c)] = value; }
    void SetEnabled(MainControl c, bool on) override { enabled[Index(c)] = on; }
    void SetCommandEnabled(MainCommand c, bool on) override {
        commandEnabled[static_cast<size_t>(c)] = on;
    }
    void SetStatusText(const std::string& value) override {
        status = value;
        if (onStatus) onStatus(value);
    }
    void ShowMessage(const std::string& t, const std::string& c) override {
        messages.push_back({t, c});
    }
    bool Confirm(const std::string& t, const std::string& c) override {
        questions.push_back({t, c});
        return confirmAnswer;
    }
    void ShowErrorReport(const std::string& t) override { errorReports.push_back(t); }
    std::string AskSaveName() override {
        ++saveNameAsked;
        return saveName;
    }
    bool OpenFolder(const std::string& folder) override {
        openedFolders.push_back(folder);
        return folderOpens;
    }
    void ShowSettingsDialog() override {
        ++settingsShown;
        if (onSettings) onSettings();
    }
    void ShowLineSearchDialog() override { ++searchShown; }
    void ShowMonitorWindow() override { ++monitorShown; }
    void ShowRegisterWindow() override { ++registersShown; }
    void CloseWindow() override { ++closes; }
    void ProcessMessages() override {
        if (onProcessMessages) onProcessMessages();
    }
    void WaitForActivity(int, int maxWaitMs) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(maxWaitMs));
    }

    // State.
    std::array<std::vector<std::string>, kMainControls> items{};
    std::array<int, kMainControls> current{};
    std::array<std::string, kMainControls> text{};
    std::array<bool, kMainControls> enabled{};
    std::array<bool, kMainControls> scrolledToEnd{};
    std::array<bool, kMainCommands> commandEnabled{};
    std::string status;
    std::function<void(const std::string&)> onStatus;  // every status text as it is set

    // Script.
    bool confirmAnswer = true;
    std::string saveName;
    bool folderOpens = true;
    std::function<void()> onProcessMessages;
    std::function<void()> onSettings;

    // Record.
    std::vector<Box> messages;
    std::vector<Box> questions;
    std::vector<std::string> errorReports;
    std::vector<std::string> openedFolders;
    int saveNameAsked = 0;
    int settingsShown = 0;
    int searchShown = 0;
    int monitorShown = 0;
    int registersShown = 0;
    int closes = 0;

private:
    static size_t Index(MainControl c) { return static_cast<size_t>(c); }
};
