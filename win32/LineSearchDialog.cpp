/*
 * Joins the native form to its presenter, which gets this window to drive and a callback that
 * applies a found combination through the settings form. Execute prepares the presenter before the
 * modal form opens.
 */
#include "win32/LineSearchDialog.h"

#include "win32/Settings1.h"

LineSearchDialog::LineSearchDialog(HWND owner, DeviceOperations& operations,
                                   LineOwner& line, OperationEvents& eventBox,
                                   TSettings01Frm& settings, std::string settingsFile)
    : TableForm(owner, LineSearchFormSpec()),
      presenter_(*this, operations, line, eventBox, settings.Settings(), std::move(settingsFile),
                 [&settings](const LineCombination& combination) {
                     return settings.ApplyLineCombination(combination);
                 }) {
    // The base is constructed before the presenter, so it can learn of it only here.
    SetPresenter(&presenter_);
}

void LineSearchDialog::Execute() {
    presenter_.Prepare();
    TableForm::Execute();
}
