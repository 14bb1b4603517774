#include "win32/MonitorWindow.h"

TMonitorFrm::TMonitorFrm(HWND owner, MainView& mainView, const LinkSettings& settings,
                         std::string settingsFile, PortFactory portFactory,
                         std::function<bool()> operationRunning)
    : TableForm(owner, MonitorFormSpec()),
      presenter_(*this, mainView, settings, settingsFile,
                 portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile),
                 std::move(operationRunning)) {
    SetPresenter(&presenter_);
}
