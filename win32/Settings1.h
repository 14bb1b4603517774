// TSettings01Frm on Windows: the settings dialog "Настройки" of native
// Win32 controls, the editor of the nine line and device settings and the
// two line options (LinkSettings) that the rest of the program reads from the
// settings store (settings/SettingsStore.h). The
// same dialog as the Qt one (app/Settings1.h), control for control, less the
// device field: a COM number is the system's COM port here, so the third
// panel holds only the two line options.
//
// The port list offers the COM ports the system has when the dialog opens
// (PresentSerialPorts), any number, by the names the system gives them
// ("USB Serial Port (COM12)"), with the port of the settings selected; a
// configured port the system does not have now comes first as
// "COM5 (нет в системе)" (ui/PortChoice.h). The key `port` stays the COM
// number of the chosen item.
//
// The object is made once at start-up: FormCreate loads settings.ini into
// the record. EditSettings runs the dialog modally (DialogBoxIndirectParamW:
// the dialog manager's own loop, Tab between the controls, Enter presses the
// default button "Установить", Esc and the close box "Отменить") with the
// values in effect. On "Установить" it takes the controls over field by field
// into the record (a text that is no integer throws ConvertError at that
// field, leaving the earlier fields changed and the file untouched), then
// writes the nine keys and the line options "Эхо адаптера" and
// "RS-485 (драйвер)" where they change the file. A failed write is reported
// in a message box; the new values stay in effect either way. "Отменить",
// Esc and the close box change nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "operations/LineSearch.h"
#include "settings/LinkSettings.h"
#include "settings/SettingsStore.h"
#include "ui/PortChoice.h"

class TSettings01Frm {
public:
    // The controls' identifiers (GetDlgItem), in the tab order; the buttons
    // are the dialog's IDOK and IDCANCEL.
    enum Control : int {
        ComPortId = 301,
        BaudRateId,
        ByteSizeId,
        ParityId,
        StopBitsId,
        RegId,
        T15Id,
        T0Id,
        T35Id,
        EchoId,
        Rs485Id,
        Button1Id = IDOK,
        Button2Id = IDCANCEL,
    };

    static constexpr int kClientWidth = 426;
    static constexpr int kClientHeight = 370;

    // Runs FormCreate on `store` (its settings.ini is relative to the
    // working directory).
    // The dialog is owned by `owner`, which it disables while it runs.
    TSettings01Frm(HWND owner, SettingsStore& store);

    // The record every exchange and operation reads; only the load and
    // EditSettings write it.
    const LinkSettings& Settings() const { return store_.Settings(); }

    // Loads the nine keys and the two options from the settings file.
    void FormCreate();

    // Runs the dialog modally. Returns true when confirmed (whether or not the
    // save succeeded), false when cancelled. Throws ConvertError when an edit
    // holds no integer; the dialog is closed by then.
    bool EditSettings();

    // Puts a combination the line-settings search found into the record and
    // into settings.ini (baudrate, parity, stopbit); false when the save
    // failed (the record changes either way).
    bool ApplyLineCombination(const LineCombination& combination);

    // Called with the dialog's window once its controls are up and filled,
    // before the user gets it (tests drive the dialog from here).
    void SetShownHook(void (*hook)(HWND dialog, void* context), void* context) {
        shownHook_ = hook;
        shownContext_ = context;
    }

private:
    // What "Установить" took from the controls, converted only after the
    // dialog has closed (an exception must not unwind through the dialog
    // manager).
    struct Entered {
        int32_t port = 0;  // the COM number of the chosen item; 0 for none
        int baudIndex = -1;
        int byteSizeIndex = -1;
        int parity = -1;
        int stopBits = -1;
        std::string reg, t15, t0, t35;
        bool echo = false;
        bool rs485 = false;
    };

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls(HWND dialog);
    void SettingsToControls(HWND dialog);
    Entered ControlsToEntered(HWND dialog) const;

    HWND owner_;
    SettingsStore& store_;  // the record in effect and settings.ini
    PortChoice ports_;      // the port list of the dialog on screen
    Entered entered_;
    void (*shownHook_)(HWND, void*) = nullptr;
    void* shownContext_ = nullptr;
};
