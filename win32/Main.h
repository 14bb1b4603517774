// TForm1 on Windows: the main window "Тест Modbus устройств" of native Win32
// controls, the same window as the Qt one (app/Main.h) control for control.
//
// A thin shell: CreateControls lays out every control at the place, with the
// text and in the tab order of the Qt window (a client area of 731 × 545
// pixels under the menu bar "Настройки", "Сохранить результаты…", "Выход",
// and a status bar under it); OnCommand hands each button and menu command to DeviceOperations
// (which implement the scan and the service operations on the MainView
// interface this window provides) or to the settings dialog. Every handler
// runs inside RunReportingErrors, so an error that escapes it is reported and
// the program goes on.
//
// The operations run on this thread and keep the window alive through
// ProcessMessages and WaitForActivity (see WindowEventPump.h), so clicks and
// menu commands run nested in a running operation. "Остановить" works then;
// "Выход" or the close box are remembered and close the window once the
// operation has returned. The status bar shows the progress of a scan, the
// notice of such a pending close, and, after an operation whose serial port
// failed, why; after any other operation it is empty. The window is
// destroyed when it closes, and the thread's message loop then ends
// (PostQuitMessage).
#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "operations/MainView.h"

class DeviceOperations;
class ModbusMaster;
class TSettings01Frm;

class TForm1 : public MainView {
public:
    // The controls' identifiers (GetDlgItem), in the Qt window's tab order,
    // then the menu commands.
    enum Control : int {
        SlaveAdrFromId = 101,
        SlaveAdrToId,
        StartScanBtnId,
        StopScanBtnId,
        MainScanResultId,
        SuccessScanId,
        StrangeScanId,
        CorrectionId,
        SetSlaveIdNumberId,
        SetSlaveIdValueId,
        ChangeValueBtnId,
        SelSlaveIdId,
        SelSlaveIdValueId,
        SetValueBtnId,
        CorrectionBtnId,
        SetCorrectionIdId,
        SetResetIdId,
        ResetBtnId,
        LogTextId,
        LogBoxId,
        StatusBarId,
        N1Id = 201,     // menu "Настройки"
        N2Id,           // menu "Выход"
        SaveResultsId,  // menu "Сохранить результаты…"
    };

    // The client size of the panel under the menu bar and above the status bar.
    static constexpr int kClientWidth = 731;
    static constexpr int kClientHeight = 545;

    // Builds the window, hidden, and runs FormCreate on `settingsFile`.
    // Throws std::runtime_error when the system cannot make the window.
    explicit TForm1(std::string settingsFile = "settings.ini");
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Connects the window to the objects made after it at start-up. Until
    // then the operation buttons and "Настройки" do nothing.
    void Attach(DeviceOperations& operations, ModbusMaster& master, TSettings01Frm& settings);

    // "Сохранить результаты…" asks for the file name through this function
    // instead of the system's file dialog (tests); UTF-8, empty: cancelled.
    using SaveNameChooser = std::function<std::string()>;
    void SetSaveNameChooser(SaveNameChooser chooser) { saveNameChooser_ = std::move(chooser); }

    // Shows the window with the focus on the first control of the tab order.
    void Show(int showCommand = SW_SHOWNORMAL);

    // Reads the scan range of settings.ini and preselects it in the lists.
    void FormCreate();

    HWND Handle() const { return window_; }
    int32_t ScanStart() const { return scanStart_; }
    int32_t ScanEnd() const { return scanEnd_; }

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
    void SetOperationButtonsEnabled(bool enabled) override;
    void ScanProgress(int index, int total, int found) override;
    void ProcessMessages() override;
    void WaitForActivity(int inputFd, int maxWaitMs) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateControls();
    void OnCommand(int id);
    void OnClose();
    // Writes the last scan as CSV or JSON, by the extension of the name the
    // user gives; a message box when the file cannot be written.
    void SaveResultsClick();
    // The menu command is enabled once a scan has run, and never while an
    // operation runs (the record would be half done).
    void UpdateSaveResults();
    // Runs one operation's handler, then shows what the status bar has to say
    // about it and carries out a close that was asked for meanwhile.
    template <class Handler>
    void RunOperation(Handler handler);
    void ShowPortHint();
    void SetStatusText(const std::string& text);

    HWND Add(const wchar_t* windowClass, const std::string& text, DWORD style, const RECT& bounds,
             int id = 0, HFONT font = nullptr, DWORD exStyle = 0);
    HWND AddCombo(int id, const RECT& bounds, bool addresses);
    HWND AddListBox(int id, const RECT& bounds);

    std::string settingsFile_;
    int32_t scanStart_ = 1;
    int32_t scanEnd_ = 240;
    bool closePending_ = false;
    std::chrono::steady_clock::time_point scanStartedAt_{};

    DeviceOperations* operations_ = nullptr;
    ModbusMaster* master_ = nullptr;
    TSettings01Frm* settingsForm_ = nullptr;

    HWND window_ = nullptr;
    HWND statusBar_ = nullptr;
    HWND logText_ = nullptr;
    HWND logBox_ = nullptr;
    HWND focus_ = nullptr;          // the control to give the focus back to
    HBRUSH resultBrush_ = nullptr;  // LogText's background
    SaveNameChooser saveNameChooser_;

    std::array<HWND, 4> lists_{};      // by ResultList
    std::array<HWND, 8> selectors_{};  // by Selector
    std::array<HWND, 5> operationButtons_{};
};
