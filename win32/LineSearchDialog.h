// LineSearchDialog on Windows: the dialog "Поиск настроек линии" of native
// controls: the form of ui/LineSearchForm.h, driven by its presenter (what
// the dialog does is said there), as app/LineSearchDialog.h is in Qt.
#pragma once

#include <string>

#include "ui/LineSearchForm.h"
#include "win32/TableForm.h"

class DeviceOperations;
class LineOwner;
class OperationEvents;
class TSettings01Frm;

class LineSearchDialog : public TableForm {
public:
    // See LineSearchPresenter; a find is applied through `settings` (the
    // record in effect and settings.ini).
    LineSearchDialog(HWND owner, DeviceOperations& operations, LineOwner& line,
                     OperationEvents& eventBox, TSettings01Frm& settings,
                     std::string settingsFile = "settings.ini");

    // Shows the dialog modally until it is closed.
    void Execute();
    bool Searching() const { return presenter_.Searching(); }

private:
    LineSearchPresenter presenter_;
};
