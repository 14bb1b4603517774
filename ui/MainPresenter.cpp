#include "ui/MainPresenter.h"

#include <exception>
#include <utility>

#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "operations/PortHints.h"
#include "operations/ScanExport.h"
#include "settings/AtomicFile.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"
#include "ui/BoxTexts.h"
#include "ui/StatusTexts.h"

namespace {

constexpr int kAddresses = 255;

// The drop-down lists of the addresses "1".."255", and those of them that
// start on "1" (the range lists are set from the file, the lists the scan
// fills start empty).
constexpr MainControl kAddressLists[] = {MainControl::SlaveAdrFrom,    MainControl::SlaveAdrTo,
                                         MainControl::SetSlaveIdValue, MainControl::SelSlaveId,
                                         MainControl::SelSlaveIdValue, MainControl::SetResetId};
constexpr MainControl kStartOnFirst[] = {MainControl::SetSlaveIdValue, MainControl::SelSlaveId,
                                         MainControl::SelSlaveIdValue, MainControl::SetResetId};
// The buttons that start an operation on the line.
constexpr MainControl kOperationButtons[] = {MainControl::StartScanBtn, MainControl::ChangeValueBtn,
                                             MainControl::SetValueBtn, MainControl::CorrectionBtn,
                                             MainControl::ResetBtn};

std::optional<Selector> SelectorOf(MainControl control) {
    for (size_t i = 0; i < 8; ++i) {
        const auto selector = static_cast<Selector>(i);
        if (ControlOf(selector) == control) return selector;
    }
    return std::nullopt;
}

}  // namespace

std::string MainWindowTitle(const std::string& folder) {
    return std::string(kProgramTitle) + " — " + folder;
}

MainPresenter::MainPresenter(MainWidgets& widgets, std::string settingsFile, std::string workFolder,
                             Clock clock)
    : widgets_(widgets),
      settingsFile_(std::move(settingsFile)),
      workFolder_(std::move(workFolder)),
      clock_(std::move(clock)) {}

void MainPresenter::Attach(DeviceOperations& operations, ModbusMaster& master,
                           const LinkSettings& settings) {
    operations_ = &operations;
    master_ = &master;
    settings_ = &settings;
}

void MainPresenter::FormCreate() {
    for (const MainControl list : kAddressLists) {
        const std::optional<Selector> selector = SelectorOf(list);
        if (selector) items_[static_cast<size_t>(*selector)].clear();
        widgets_.ClearItems(list);
        for (int address = 1; address <= kAddresses; ++address) {
            const std::string item = std::to_string(address);
            if (selector) items_[static_cast<size_t>(*selector)].push_back(item);
            widgets_.AddItem(list, item);
        }
    }
    for (const MainControl list : kStartOnFirst) widgets_.SetCurrentIndex(list, 0);
    scanStart_ = GetProfileInt("scan", "start", 1, settingsFile_);
    scanEnd_ = GetProfileInt("scan", "end", 250, settingsFile_);
    // Range first, then the subtraction: a hand-edited file may hold INT_MIN.
    const auto select = [this](MainControl list, int32_t address) {
        const bool listed = address >= 1 && address <= kAddresses;
        widgets_.SetCurrentIndex(list, listed ? address - 1 : -1);
    };
    select(MainControl::SlaveAdrFrom, scanStart_);
    select(MainControl::SlaveAdrTo, scanEnd_);
    SetLogText("ничего не сделано");
    SetOperationButtonsEnabled(true);
}

// ---- the window's events ---------------------------------------------------

template <class Handler>
void MainPresenter::Guarded(Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        widgets_.ShowErrorReport(error.what());
    } catch (...) {
        widgets_.ShowErrorReport({});
    }
}

bool MainPresenter::Busy() const { return operations_ != nullptr && operations_->Busy(); }

template <class Handler>
void MainPresenter::RunOperation(Handler&& handler) {
    if (!operations_) return;
    // The search or the monitor holds the line: the buttons are disabled,
    // and a click that gets past them must not start a second user. (Inside
    // a running operation the operations refuse nested starts themselves.)
    if (!lineFree_ && !Busy()) return;
    // The status bar speaks only of this operation's own port opens, not of
    // an earlier failure when this one sends nothing. A nested click must not
    // forget what the running operation has met.
    if (!Busy() && master_) master_->ClearLastPortFailure();
    Guarded(std::forward<Handler>(handler));
    // A nested click returns here while the outer operation still runs; the
    // outer one finishes the status bar and the close.
    if (Busy()) return;
    UpdateSaveResults();
    if (master_ && settings_) {
        const std::string device = SerialDevicePath(settings_->port, settingsFile_);
        widgets_.SetStatusText(PortFailureHint(master_->LastPortFailure(), device));
    }
    if (closePending_) {
        closePending_ = false;
        widgets_.CloseWindow();
    }
}

void MainPresenter::Click(MainControl button) {
    switch (button) {
        case MainControl::StartScanBtn:
            RunOperation([this] {
                operations_->StartScanBtnClick();
                widgets_.SetStatusText({});
            });
            break;
        case MainControl::StopScanBtn:
            Guarded([this] {
                if (operations_) operations_->StopScanBtnClick();
            });
            break;
        case MainControl::ChangeValueBtn:
            RunOperation([this] { operations_->ChangeValueBtnClick(); });
            break;
        case MainControl::SetValueBtn:
            RunOperation([this] { operations_->SetValueBtnClick(); });
            break;
        case MainControl::CorrectionBtn:
            RunOperation([this] { operations_->CorrectionBtnClick(); });
            break;
        case MainControl::ResetBtn:
            RunOperation([this] { operations_->ResetBtnClick(); });
            break;
        default:
            break;
    }
}

void MainPresenter::Command(MainCommand command) {
    switch (command) {
        case MainCommand::N1:
            Guarded([this] { widgets_.ShowSettingsDialog(); });
            break;
        case MainCommand::N4:
            Guarded([this] {
                // Disabled while the line is in use; a command that gets past
                // that must not start a second user inside the first.
                if (!operations_ || Busy() || !lineFree_) return;
                widgets_.ShowLineSearchDialog();
            });
            break;
        case MainCommand::SaveResults:
            Guarded([this] { SaveResults(); });
            break;
        case MainCommand::LineMonitor:
            Guarded([this] { widgets_.ShowMonitorWindow(); });
            break;
        case MainCommand::Registers:
            Guarded([this] { widgets_.ShowRegisterWindow(); });
            break;
        case MainCommand::N3:
            Guarded([this] { OpenLogFolder(); });
            break;
        case MainCommand::N2:
            if (CloseRequested()) widgets_.CloseWindow();
            break;
    }
}

bool MainPresenter::CloseRequested() {
    // Closing now would pull the window from under the running operation;
    // it closes when the operation has returned.
    if (Busy()) {
        closePending_ = true;
        widgets_.SetStatusText(CloseNoticeText());
        return false;
    }
    // The monitor listens until stopped: stop it, close once it has returned.
    if (widgets_.MonitorRunning() || widgets_.RegistersRunning()) {
        widgets_.StopMonitor();
        widgets_.StopRegisters();
        closePending_ = true;
        widgets_.SetStatusText(CloseNoticeText());
        return false;
    }
    return true;
}

void MainPresenter::MonitorFinished() {
    if (closePending_ && !Busy()) {
        closePending_ = false;
        widgets_.CloseWindow();
    }
}

void MainPresenter::UpdateSaveResults() {
    widgets_.SetCommandEnabled(MainCommand::SaveResults,
                               lineFree_ && operations_ && !Busy() && operations_->LastScan());
}

void MainPresenter::SaveResults() {
    if (!operations_ || Busy() || !operations_->LastScan()) return;
    const std::string path = widgets_.AskSaveName();
    if (path.empty()) return;
    const ScanRecord& record = *operations_->LastScan();
    const std::string device = SerialDevicePath(record.settings.port, settingsFile_);
    const std::string text =
        ExportFormatOf(path) == "json" ? ScanJson(record, device) : ScanCsv(record);
    if (!WriteFileAtomically(path, text))
        widgets_.ShowMessage("Не удалось сохранить результаты в " + path, "Ошибка");
}

void MainPresenter::OpenLogFolder() {
    // Without a file manager the path in the box is all the user gets.
    if (widgets_.OpenFolder(workFolder_)) return;
    widgets_.ShowMessage("Не удалось открыть папку " + workFolder_, "Папка журналов");
}

// ---- MainView ----------------------------------------------------------------

void MainPresenter::ClearList(ResultList list) { widgets_.ClearItems(ControlOf(list)); }

void MainPresenter::AddLine(ResultList list, const std::string& line) {
    const MainControl control = ControlOf(list);
    widgets_.AddItem(control, line);
    // The request log follows the scan, so the address being polled is in view.
    if (list == ResultList::MainScanResult) widgets_.ScrollToEnd(control);
}

std::optional<std::string> MainPresenter::SelectedText(Selector selector) const {
    const std::vector<std::string>& items = items_[static_cast<size_t>(selector)];
    const int index = widgets_.CurrentIndex(ControlOf(selector));
    if (index < 0 || static_cast<size_t>(index) >= items.size()) return std::nullopt;
    return items[static_cast<size_t>(index)];
}

void MainPresenter::ClearSelector(Selector selector) {
    items_[static_cast<size_t>(selector)].clear();
    widgets_.ClearItems(ControlOf(selector));
}

void MainPresenter::AddSelectorItem(Selector selector, const std::string& item) {
    items_[static_cast<size_t>(selector)].push_back(item);
    widgets_.AddItem(ControlOf(selector), item);
}

void MainPresenter::SelectFirst(Selector selector) {
    if (!items_[static_cast<size_t>(selector)].empty())
        widgets_.SetCurrentIndex(ControlOf(selector), 0);
}

void MainPresenter::SetLogText(const std::string& text) {
    widgets_.SetText(MainControl::LogText, text);
}

void MainPresenter::ClearLogBox() { widgets_.ClearItems(MainControl::LogBox); }

void MainPresenter::AddLogBox(const std::string& line) {
    widgets_.AddItem(MainControl::LogBox, line);
}

void MainPresenter::ShowMessage(const std::string& text, const std::string& caption) {
    widgets_.ShowMessage(text, caption);
}

bool MainPresenter::Confirm(const std::string& text, const std::string& caption) {
    return widgets_.Confirm(text, caption);
}

void MainPresenter::SetOperationButtonsEnabled(bool enabled) {
    lineFree_ = enabled;
    for (const MainControl button : kOperationButtons) widgets_.SetEnabled(button, enabled);
    // The search and the monitor use the line too.
    widgets_.SetCommandEnabled(MainCommand::N4, enabled);
    widgets_.SetCommandEnabled(MainCommand::LineMonitor, enabled);
    // Nothing is saved while the line is in use: the record would be half done.
    widgets_.SetCommandEnabled(MainCommand::SaveResults,
                               enabled && operations_ && operations_->LastScan());
}

void MainPresenter::ScanProgress(int index, int total, int found) {
    const auto now = clock_();
    if (index <= 1) scanStarted_ = now;
    const int left =
        scanStarted_
            ? SecondsLeft(std::chrono::duration_cast<std::chrono::milliseconds>(now - *scanStarted_)
                              .count(),
                          index, total)
            : -1;
    std::string text = ScanProgressText(index, total, found, left);
    // The progress must not push a pending close out of sight.
    if (closePending_) text = CloseNoticeText() + "; " + text;
    widgets_.SetStatusText(text);
}
