#include "win32/RegisterWindow.h"

TRegistersFrm::TRegistersFrm(HWND owner, MainView& mainView, ModbusMaster& master,
                             OperationJournal& journal, const LinkSettings& settings,
                             std::string settingsFile, std::function<bool()> lineBusy,
                             std::function<std::vector<int>()> foundDevices)
    : TableForm(owner, RegisterFormSpec()),
      presenter_(*this, mainView, master, journal, settings, std::move(settingsFile),
                 std::move(lineBusy), std::move(foundDevices)) {
    SetPresenter(&presenter_);
}
