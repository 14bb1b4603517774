/*
 * Joins the monitor's form table to its presenter; an empty port factory is replaced by the
 * system's ports as settingsFile maps them.
 */
#include "app/MonitorWindow.h"

TMonitorFrm::TMonitorFrm(QWidget* parent, EventPump& pump, LineOwner& line,
                         const LinkSettings& settings, std::string settingsFile,
                         PortFactory portFactory)
    : TableForm(parent, MonitorFormSpec()),
      presenter_(*this, pump, line, settings, settingsFile,
                 portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile)) {
    SetPresenter(&presenter_);
}
