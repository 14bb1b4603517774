/*
 * Connects the settings dialog to its presenter: fills the controls, runs the form modally, then
 * lets the presenter commit.
 */
#include "win32/Settings1.h"

TSettings01Frm::TSettings01Frm(HWND owner, SettingsStore& store)
    : TableForm(owner, SettingsFormSpec()),
      store_(store),
      presenter_(*this, store, PlatformPortList()) {
    SetPresenter(&presenter_);
    FormCreate();
}

bool TSettings01Frm::EditSettings() {
    presenter_.Show();
    Execute();
    return presenter_.Commit();
}
