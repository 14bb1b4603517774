/*
 * Joins the settings form to its presenter and runs it modally.
 */
#include "app/Settings1.h"

TSettings01Frm::TSettings01Frm(QWidget* parent, SettingsStore& store)
    : TableForm(parent, SettingsFormSpec()),
      store_(store),
      presenter_(*this, store, PlatformPortList()) {
    SetPresenter(&presenter_);
    FormCreate();
}

bool TSettings01Frm::EditSettings() {
    presenter_.Show();
    exec();
    // exec's result is not used; Commit decides.
    return presenter_.Commit();
}
