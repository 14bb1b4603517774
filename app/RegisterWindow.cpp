#include "app/RegisterWindow.h"

TRegistersFrm::TRegistersFrm(QWidget* parent, MainView& mainView, ModbusMaster& master,
                             OperationJournal& journal, const LinkSettings& settings,
                             std::string settingsFile, std::function<bool()> lineBusy,
                             std::function<std::vector<int>()> foundDevices)
    : TableForm(parent, RegisterFormSpec()),
      presenter_(*this, mainView, master, journal, settings, std::move(settingsFile),
                 std::move(lineBusy), std::move(foundDevices)) {
    SetPresenter(&presenter_);
}
