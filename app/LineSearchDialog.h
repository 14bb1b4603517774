// LineSearchDialog: the dialog "Поиск настроек линии" in Qt: the form of
// ui/LineSearchForm.h, driven by its presenter (what the dialog does is
// said there).
#pragma once

#include <string>

#include "app/TableForm.h"
#include "ui/LineSearchForm.h"

class DeviceOperations;
class LineOwner;
class OperationEvents;
class TSettings01Frm;

class LineSearchDialog : public TableForm {
    Q_OBJECT

public:
    // See LineSearchPresenter; a find is applied through `settings` (the
    // record in effect and settings.ini).
    LineSearchDialog(QWidget* parent, DeviceOperations& operations, LineOwner& line,
                     OperationEvents& eventBox, TSettings01Frm& settings,
                     std::string settingsFile = "settings.ini");

    // Shows the dialog modally until it is closed.
    void Execute();
    // True while its search runs.
    bool Searching() const { return presenter_.Searching(); }

private:
    LineSearchPresenter presenter_;
};
