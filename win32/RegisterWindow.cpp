/*
 * Builds the register form's window and hands it its presenter, which is attached only after the
 * base constructor has created the controls.
 */
#include "win32/RegisterWindow.h"

TRegistersFrm::TRegistersFrm(HWND owner, EventPump& pump, LineOwner& line, ModbusMaster& master,
                             OperationJournal& journal, const LinkSettings& settings,
                             std::string settingsFile,
                             std::function<std::vector<int>()> foundDevices)
    : TableForm(owner, RegisterFormSpec()),
      presenter_(*this, pump, line, master, journal, settings, std::move(settingsFile),
                 std::move(foundDevices)) {
    SetPresenter(&presenter_);
}
