// TForm1 on Windows: the main window "Тест Modbus устройств" of native Win32
// controls, a thin shell over the toolkit-free MainPresenter
// (ui/MainPresenter.h) as the Qt window is.
//
// CreateControls makes every control of the layout table (ui/MainLayout.h)
// at its place, with its text and in its tab order (the frames of the groups
// are drawn by the window itself: a frame made of a control would hide what
// lies inside it); OnCommand hands every button and menu command to the
// presenter, and the MainWidgets calls do what the presenter says. Places
// and fonts are the layout's scaled to the resolution of the window's
// screen (win32/Dpi.h), anew on WM_DPICHANGED. The
// presenter is the MainView the operation handlers talk to, and the event
// pump of every operation (View()).
//
// The operations run on this thread and keep the window alive through
// ProcessMessages and WaitForActivity (see WindowEventPump.h), so clicks and
// menu commands run nested in a running operation. The window is destroyed
// when it closes, and the thread's message loop then ends (PostQuitMessage).
//
// The menu has every command of the layout table.
#pragma once

#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/MainPresenter.h"
#include "ui/MainWidgets.h"

class MainOperations;
class LineOwner;
class LineSearchDialog;
class TMonitorFrm;
class TRegistersFrm;
class ModbusMaster;
class TSettings01Frm;

class TForm1 : public MainWidgets {
public:
    // The first control's identifier (GetDlgItem); the others follow in the
    // order of MainControl, the menu commands from kFirstCommandId in the
    // order of MainCommand.
    static constexpr int kFirstControlId = 101;
    static constexpr int kFirstCommandId = 201;
    static constexpr int kStatusBarId = 150;

    // Builds the window, hidden, and runs FormCreate on `settingsFile`.
    // `workFolder` is the folder the title names and "Папка журналов" opens
    // (the current directory when empty). Throws std::runtime_error when the
    // system cannot make the window.
    explicit TForm1(std::string settingsFile = "settings.ini", std::string workFolder = {});
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // What the operation handlers talk to; the event pump of the operations.
    MainView& View() { return presenter_; }
    MainPresenter& Presenter() { return presenter_; }

    // Connects the window to the objects made after it at start-up. Until
    // then the operation buttons and "Настройки" do nothing.
    void Attach(MainOperations& operations, ModbusMaster& master, TSettings01Frm& settings,
                LineSearchDialog& lineSearch, LineOwner& line);
    // Connects the window "Монитор линии" (MonitorWindow.h) to its menu
    // command.
    void AttachMonitor(TMonitorFrm& monitor);
    // Connects the window "Регистры устройства" (RegisterWindow.h) likewise.
    void AttachRegisters(TRegistersFrm& registers);

    // "Сохранить результаты…" asks for the file name through this function
    // instead of the system's file dialog (tests); UTF-8, empty: cancelled.
    using SaveNameChooser = std::function<std::string()>;
    void SetSaveNameChooser(SaveNameChooser chooser) { saveNameChooser_ = std::move(chooser); }

    // Shows the window with the focus on the first control of the tab order.
    void Show(int showCommand = SW_SHOWNORMAL);

    // Reads the scan range of settings.ini and preselects it in the lists.
    void FormCreate() { presenter_.FormCreate(); }

    HWND Handle() const { return window_; }
    int32_t ScanStart() const { return presenter_.ScanStart(); }
    int32_t ScanEnd() const { return presenter_.ScanEnd(); }

    // MainWidgets
    void ClearItems(MainControl control) override;
    void AddItem(MainControl control, const std::string& item) override;
    int CurrentIndex(MainControl control) const override;
    void SetCurrentIndex(MainControl control, int index) override;
    void ScrollToEnd(MainControl control) override;
    void SetText(MainControl control, const std::string& text) override;
    void SetEnabled(MainControl control, bool enabled) override;
    void SetCommandEnabled(MainCommand command, bool enabled) override;
    void SetStatusText(const std::string& text) override;
    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool Confirm(const std::string& text, const std::string& caption) override;
    void ShowErrorReport(const std::string& text) override;
    std::string AskSaveName() override;
    bool OpenFolder(const std::string& folder) override;
    void ShowSettingsDialog() override;
    void ShowLineSearchDialog() override;
    void ShowMonitorWindow() override;
    void ShowRegisterWindow() override;
    void CloseWindow() override;
    void ProcessMessages() override;
    void WaitForActivity(int inputFd, int maxWaitMs) override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void CreateControls();
    // Places the controls and gives them the fonts of the window's
    // resolution.
    void FitToDpi();
    // Sizes the window to the panel and the status bar at its resolution:
    // centred in `area`, or at its top left corner.
    void FitWindow(const RECT& area, bool centred);
    void OnCommand(int id);
    HWND Control(MainControl control) const { return controls_[static_cast<size_t>(control)]; }

    SaveNameChooser saveNameChooser_;
    MainPresenter presenter_;
    TSettings01Frm* settingsForm_ = nullptr;
    LineSearchDialog* lineSearch_ = nullptr;
    TMonitorFrm* monitorForm_ = nullptr;
    TRegistersFrm* registersForm_ = nullptr;

    HWND window_ = nullptr;
    HWND statusBar_ = nullptr;
    HWND focus_ = nullptr;                        // the control to give the focus back to
    HBRUSH resultBrush_ = nullptr;                // LogText's background
    std::array<HWND, kMainControls> controls_{};  // by MainControl
    std::vector<std::pair<HWND, const MainControlSpec*>> placed_;  // every control made
    int dpi_ = kLayoutDpi;  // the resolution of the screen the window is on
};
