// TSettings01Frm: the settings dialog "Настройки" in Qt: the form of
// ui/SettingsForm.h with the port list of this system, driven by its
// presenter (what the dialog does is said there).
//
// The object is made once, hidden, at start-up: FormCreate loads
// settings.ini into the record and shows it in the controls.
#pragma once

#include "app/TableForm.h"
#include "operations/LineSearch.h"
#include "settings/LinkSettings.h"
#include "settings/SettingsStore.h"
#include "ui/SettingsForm.h"

class TSettings01Frm : public TableForm {
    Q_OBJECT

public:
    // Builds the controls, then runs FormCreate on `store` (its settings.ini
    // is relative to the working directory).
    TSettings01Frm(QWidget* parent, SettingsStore& store);

    // The record every exchange and operation reads; only the load,
    // EditSettings and ApplyLineCombination write it.
    const LinkSettings& Settings() const { return store_.Settings(); }

    // Loads the nine keys, the two options, the repeats and the pause from
    // the settings file and shows them.
    void FormCreate() { presenter_.FormCreate(); }

    // Runs the dialog modally with the values in effect. Returns true when
    // confirmed (whether or not the save succeeded), false when cancelled.
    // Throws ConvertError when an edit holds no integer; the dialog is
    // closed by then.
    bool EditSettings();

    // Puts a combination the line-settings search found into the record and
    // into settings.ini (baudrate, parity, stopbit) and shows it; false when
    // the save failed (the record changes either way).
    bool ApplyLineCombination(const LineCombination& combination) {
        return presenter_.ApplyLineCombination(combination);
    }

private:
    SettingsStore& store_;  // the record in effect and settings.ini
    SettingsPresenter presenter_;
};
