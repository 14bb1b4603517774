// MainWidgets: what the main window's presenter needs of a toolkit.
//
// A toolkit builds the window from MainLayout.h, forwards every click and
// menu command to the presenter (MainPresenter::Click, Command,
// CloseRequested) and does what the presenter tells it through this narrow
// interface: fill and clear lists, select, set a text, enable a control or a
// command, show a message box, ask for a file name, open a folder, run the
// other windows, and pump its events while an operation runs. It decides
// nothing itself. The Qt window (app/Main.h), the Win32 window
// (win32/Main.h) and the tests' fake (tests/ui/FakeMainWidgets.h) implement
// it. All texts are UTF-8.
#pragma once

#include <string>

#include "modbus/EventPump.h"
#include "ui/MainLayout.h"

class MainWidgets : public EventPump {
public:
    // A list box or a drop-down list: its items and, for a drop-down, which
    // one is selected (-1: none).
    virtual void ClearItems(MainControl control) = 0;
    virtual void AddItem(MainControl control, const std::string& item) = 0;
    virtual int CurrentIndex(MainControl control) const = 0;
    virtual void SetCurrentIndex(MainControl control, int index) = 0;
    // Scrolls a list box to its last line.
    virtual void ScrollToEnd(MainControl control) = 0;
    // The text of the result field.
    virtual void SetText(MainControl control, const std::string& text) = 0;
    virtual void SetEnabled(MainControl control, bool enabled) = 0;
    virtual void SetCommandEnabled(MainCommand command, bool enabled) = 0;
    virtual void SetStatusText(const std::string& text) = 0;

    // Modal message boxes owned by the window, without icon: one OK button;
    // Yes (the default) and No, true only for Yes.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    virtual bool Confirm(const std::string& text, const std::string& caption) = 0;
    // The application's error report of an error that escaped a handler: a
    // critical message box titled as the window, OK only.
    virtual void ShowErrorReport(const std::string& text) = 0;

    // Where "Сохранить результаты…" saves (CSV or JSON by its extension);
    // empty when the user cancelled.
    virtual std::string AskSaveName() = 0;
    // Shows `folder` in the desktop's file manager; false when none took it.
    virtual bool OpenFolder(const std::string& folder) = 0;

    // The other windows: the settings dialog (modal), the search dialog
    // (modal), the line monitor's window (it starts listening) and the
    // window "Регистры устройства" (it waits for Start).
    virtual void ShowSettingsDialog() = 0;
    virtual void ShowLineSearchDialog() = 0;
    virtual void ShowMonitorWindow() = 0;
    virtual void ShowRegisterWindow() = 0;
    // Closes the window for good (the presenter has decided it may close);
    // the monitor's window goes with it.
    virtual void CloseWindow() = 0;
};
