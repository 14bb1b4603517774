/*
 * Builds the register form's controls through the base class, then connects them to a presenter
 * that does the work through this window.
 */
#include "app/RegisterWindow.h"

TRegistersFrm::TRegistersFrm(QWidget* parent, EventPump& pump, LineOwner& line, ModbusMaster& master,
                             OperationJournal& journal, const LinkSettings& settings,
                             std::string settingsFile,
                             std::function<std::vector<int>()> foundDevices)
    : TableForm(parent, RegisterFormSpec()),
      presenter_(*this, pump, line, master, journal, settings, std::move(settingsFile),
                 std::move(foundDevices)) {
    // The presenter's constructor already needs the finished controls, so it is attached last.
    SetPresenter(&presenter_);
}
