// TSettings01Frm on Windows: the settings dialog "Настройки" of native
// controls: the form of ui/SettingsForm.h with the system's COM ports in its
// port list, driven by its presenter (what the dialog does is said there),
// as app/Settings1.h is in Qt.
//
// The object is made once at start-up: FormCreate loads settings.ini into
// the record. EditSettings runs the dialog modally (TableForm::Execute: Tab
// between the controls, Enter presses "Установить", Esc and the close box
// "Отменить").
#pragma once

#include "operations/LineSearch.h"
#include "settings/LinkSettings.h"
#include "settings/SettingsStore.h"
#include "ui/SettingsForm.h"
#include "win32/TableForm.h"

class TSettings01Frm : public TableForm {
public:
    // Runs FormCreate on `store` (its settings.ini is relative to the
    // working directory). The dialog is owned by `owner`, which it disables
    // while it runs.
    TSettings01Frm(HWND owner, SettingsStore& store);

    // The record every exchange and operation reads; only the load,
    // EditSettings and ApplyLineCombination write it.
    const LinkSettings& Settings() const { return store_.Settings(); }

    // Loads the nine keys, the two options, the repeats and the pause from
    // the settings file.
    void FormCreate() { presenter_.FormCreate(); }

    // Runs the dialog modally with the values in effect. Returns true when
    // confirmed (whether or not the save succeeded), false when cancelled.
    // Throws ConvertError when an edit holds no integer; the dialog is
    // closed by then.
    bool EditSettings();

    // Puts a combination the line-settings search found into the record and
    // into settings.ini (baudrate, parity, stopbit); false when the save
    // failed (the record changes either way).
    bool ApplyLineCombination(const LineCombination& combination) {
        return presenter_.ApplyLineCombination(combination);
    }

private:
    SettingsStore& store_;  // the record in effect and settings.ini
    SettingsPresenter presenter_;
};
