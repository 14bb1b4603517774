// TRegistersFrm: the window "Регистры устройства" in Qt: the form of
// ui/RegisterForm.h, driven by its presenter (what the window does is said
// there), a window of its own beside the main window (its child, so it goes
// with it).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/TableForm.h"
#include "ui/RegisterForm.h"

class TRegistersFrm : public TableForm {
    Q_OBJECT

public:
    // See RegisterPresenter.
    TRegistersFrm(QWidget* parent, EventPump& pump, LineOwner& line, ModbusMaster& master,
                  OperationJournal& journal, const LinkSettings& settings,
                  std::string settingsFile, std::function<std::vector<int>()> foundDevices);

    void Open() { presenter_.Open(); }
    void Stop() { presenter_.Stop(); }
    RegisterPresenter& Presenter() { return presenter_; }

private:
    RegisterPresenter presenter_;
};
