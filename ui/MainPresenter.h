// MainPresenter: the decisions of the main window "Тест Modbus устройств",
// written once for every toolkit and the tests.
//
// It is the MainView the operation handlers (MainOperations.h) talk to: it
// keeps the items of the drop-down lists (so that a selection reads back as
// the text the handlers put there), passes lists, texts and message boxes on
// to the toolkit's MainWidgets, and owns the window's state and flows:
//
// - start-up (FormCreate): the address lists "1".."255", the scan range of
//   settings.ini preselected, or nothing where the stored number is not in
//   the list; the title with the working folder;
// - the buttons: each operation runs inside a guard that reports an error
//   escaping it (ShowErrorReport) and the program goes on; a click while the
//   line is held does nothing; before an operation the master forgets its
//   last port failure, after it the status bar explains a failure of the
//   port (PortFailureHint) or is emptied;
// - the enable rules: while anyone holds the line (operations/LineOwner.h:
//   an operation, the search, the monitor, a register session), the five
//   operation buttons and the commands "Поиск настроек линии" and "Монитор
//   линии" are disabled;
//   "Сохранить результаты…" is enabled only with a scan to save and nothing
//   running; Stop, "Настройки", "Папка журналов" and "Выход" stay enabled;
// - the scan's progress and time left in the status bar;
// - closing: "Выход" or the close box while the line is held is remembered
//   ("Программа закроется после окончания операции") and carried out when
//   the line is free again; the monitor and a register session are asked to
//   stop for it, an operation or the search is left to finish;
// - saving the last scan (CSV or JSON by the name's extension, written
//   atomically; a message box when it cannot be written) and opening the
//   working folder (a message box with the path when no file manager takes
//   it).
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/LineOwner.h"
#include "settings/LinkSettings.h"
#include "ui/MainView.h"
#include "ui/MainWidgets.h"
#include "ui/StatusTexts.h"

class MainOperations;
class ModbusMaster;

// "Тест Modbus устройств — /home/ivan/mbtester": the title of the main
// window working in `folder` (as the system writes paths).
std::string MainWindowTitle(const std::string& folder);

class MainPresenter : public MainView {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `settingsFile` gives the scan range; `workFolder` is the folder the
    // program works in, as shown in the title and opened by "Папка журналов".
    // `clock` times the scan for its time left (tests give their own).
    MainPresenter(MainWidgets& widgets, std::string settingsFile, std::string workFolder,
                  Clock clock = std::chrono::steady_clock::now);

    ~MainPresenter();
    MainPresenter(const MainPresenter&) = delete;
    MainPresenter& operator=(const MainPresenter&) = delete;

    // Connects the objects made after the window at start-up. Until then the
    // operation buttons do nothing. `settings` is the record in effect (the
    // port whose device a hint names); `line` says who holds the line.
    void Attach(MainOperations& operations, ModbusMaster& master, const LinkSettings& settings,
                LineOwner& line);
    // Follows who holds `line` (the enable rules, a close that waits for the
    // line); Attach does it too.
    void Follow(LineOwner& line);

    // Fills the address lists and selects the scan range of settings.ini.
    void FormCreate();
    int32_t ScanStart() const { return scanStart_; }
    int32_t ScanEnd() const { return scanEnd_; }
    std::string Title() const { return MainWindowTitle(workFolder_); }

    // A click on a button of the window (the operation buttons and Stop).
    void Click(MainControl button);
    // A menu command.
    void Command(MainCommand command);
    // The close box (or Alt+F4): true when the window may close now; false
    // when the close waits for the holder of the line to end.
    bool CloseRequested();

    // MainView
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
    void ScanProgress(int index, int total, int found) override;
    void ProcessMessages() override { widgets_.ProcessMessages(); }
    void WaitForActivity(int inputFd, int maxWaitMs) override {
        widgets_.WaitForActivity(inputFd, maxWaitMs);
    }

private:
    template <class Handler>
    void RunOperation(Handler&& handler);
    // The line was taken or freed: the enable rules, and a close that waited.
    void LineChanged();
    void UpdateSaveResults();
    void SaveResults();
    void OpenLogFolder();
    void Exit();

    MainWidgets& widgets_;
    std::string settingsFile_;
    std::string workFolder_;
    Clock clock_;
    MainOperations* operations_ = nullptr;
    LineOwner* line_ = nullptr;
    int lineListener_ = 0;
    ModbusMaster* master_ = nullptr;
    const LinkSettings* settings_ = nullptr;

    // The range fields' values as the window is drawn (1 and 240), until
    // FormCreate reads the file, whose absent keys give 1 and 250.
    int32_t scanStart_ = 1;
    int32_t scanEnd_ = 240;
    bool closePending_ = false;
    bool inHandler_ = false;  // an operation's click handler runs
    ScanProgressLine scanProgress_;
    std::array<std::vector<std::string>, 8> items_{};  // the selectors' items, by Selector
};
