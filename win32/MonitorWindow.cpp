/*
 * Joins the table form to the monitor's presenter, with the system's ports standing in for an
 * empty port factory.
 */
#include "win32/MonitorWindow.h"

TMonitorFrm::TMonitorFrm(HWND owner, EventPump& pump, LineOwner& line,
                         const LinkSettings& settings, std::string settingsFile,
                         PortFactory portFactory)
    : TableForm(owner, MonitorFormSpec()),
      presenter_(*this, pump, line, settings, settingsFile,
                 portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile)) {
    // The base form is constructed before presenter_, so it gets the pointer only here.
    SetPresenter(&presenter_);
}
