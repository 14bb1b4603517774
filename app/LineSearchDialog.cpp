/*
 * Builds the search dialog from its form table and gives the presenter a callback through which a
 * find reaches ApplyLineCombination of the settings dialog. Execute prepares the presenter again
 * before each modal run, since one dialog object serves many.
 */
#include "app/LineSearchDialog.h"

#include "app/Settings1.h"

LineSearchDialog::LineSearchDialog(QWidget* parent, DeviceOperations& operations,
                                   LineOwner& line, OperationEvents& eventBox,
                                   TSettings01Frm& settings, std::string settingsFile)
    : TableForm(parent, LineSearchFormSpec()),
      presenter_(*this, operations, line, eventBox, settings.Settings(), std::move(settingsFile),
                 [&settings](const LineCombination& combination) {
                     return settings.ApplyLineCombination(combination);
                 }) {
    SetPresenter(&presenter_);
    presenter_.Prepare();
}

void LineSearchDialog::Execute() {
    presenter_.Prepare();
    exec();
}
