#include "app/MonitorWindow.h"

TMonitorFrm::TMonitorFrm(QWidget* parent, MainView& mainView, const LinkSettings& settings,
                         std::string settingsFile, PortFactory portFactory,
                         std::function<bool()> operationRunning)
    : TableForm(parent, MonitorFormSpec()),
      presenter_(*this, mainView, settings, settingsFile,
                 portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile),
                 std::move(operationRunning)) {
    SetPresenter(&presenter_);
}
