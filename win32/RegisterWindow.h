// TRegistersFrm: the window "Регистры устройства" on Windows: the form of
// ui/RegisterForm.h as a window of native controls beside the main window,
// driven by its presenter (what the window does is said there).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/RegisterForm.h"
#include "win32/TableForm.h"

class TRegistersFrm : public TableForm {
public:
    // See RegisterPresenter.
    TRegistersFrm(HWND owner, EventPump& pump, LineOwner& line, ModbusMaster& master,
                  OperationJournal& journal, const LinkSettings& settings,
                  std::string settingsFile, std::function<std::vector<int>()> foundDevices);

    void Open() { presenter_.Open(); }
    void Stop() { presenter_.Stop(); }

private:
    RegisterPresenter presenter_;
};
