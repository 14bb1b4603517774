#include "ui/MainPresenter.h"

#include <exception>
#include <utility>

#include "modbus/ModbusMaster.h"
#include "ui/Guarded.h"
#include "ui/MainOperations.h"
#include "operations/PortHints.h"
#include "operations/ScanExport.h"
#include "settings/AtomicFile.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"
#include "ui/AddressList.h"
#include "ui/BoxTexts.h"
#include "ui/StatusTexts.h"

namespace {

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

MainPresenter::~MainPresenter() {
    if (line_ != nullptr) line_->Unlisten(lineListener_);
}

void MainPresenter::Attach(MainOperations& operations, ModbusMaster& master,
                           const LinkSettings& settings, LineOwner& line) {
    operations_ = &operations;
    master_ = &master;
    settings_ = &settings;
    Follow(line);
}

void MainPresenter::Follow(LineOwner& line) {
    if (line_ != nullptr) line_->Unlisten(lineListener_);
    line_ = &line;
    lineListener_ = line.Listen([this] { LineChanged(); });
    LineChanged();
}

void MainPresenter::FormCreate() {
    for (const MainControl list : kAddressLists) {
        const std::optional<Selector> selector = SelectorOf(list);
        if (selector) items_[static_cast<size_t>(*selector)].clear();
        widgets_.ClearItems(list);
        for (const std::string& item : AddressItems()) {
            if (selector) items_[static_cast<size_t>(*selector)].push_back(item);
            widgets_.AddItem(list, item);
        }
    }
    for (const MainControl list : kStartOnFirst) widgets_.SetCurrentIndex(list, 0);
    scanStart_ = GetProfileInt("scan", "start", 1, settingsFile_);
    scanEnd_ = GetProfileInt("scan", "end", 250, settingsFile_);
    widgets_.SetCurrentIndex(MainControl::SlaveAdrFrom, AddressIndex(scanStart_));
    widgets_.SetCurrentIndex(MainControl::SlaveAdrTo, AddressIndex(scanEnd_));
    SetLogText("ничего не сделано");
    LineChanged();
}

// ---- the window's events ---------------------------------------------------

template <class Handler>
void MainPresenter::RunOperation(Handler&& handler) {
    if (!operations_ || line_ == nullptr) return;
    // Someone holds the line: the buttons are disabled, and a click that
    // gets past them (one nested in a running operation's events too) must
    // neither start a second user nor touch what the running one shows.
    if (!line_->IsFree()) return;
    // The status bar speaks only of this operation's own port opens, not of
    // an earlier failure when this one sends nothing.
    if (master_) master_->ClearLastPortFailure();
    inHandler_ = true;
    Guarded(widgets_, std::forward<Handler>(handler));
    inHandler_ = false;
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
            Guarded(widgets_, [this] {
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
            Guarded(widgets_, [this] { widgets_.ShowSettingsDialog(); });
            break;
        case MainCommand::N4:
            Guarded(widgets_, [this] {
                // Disabled while the line is held; a command that gets past
                // that must not start a second user inside the first.
                if (!operations_ || line_ == nullptr || !line_->IsFree()) return;
                widgets_.ShowLineSearchDialog();
            });
            break;
        case MainCommand::SaveResults:
            Guarded(widgets_, [this] { SaveResults(); });
            break;
        case MainCommand::LineMonitor:
            Guarded(widgets_, [this] { widgets_.ShowMonitorWindow(); });
            break;
        case MainCommand::Registers:
            Guarded(widgets_, [this] { widgets_.ShowRegisterWindow(); });
            break;
        case MainCommand::N3:
            Guarded(widgets_, [this] { OpenLogFolder(); });
            break;
        case MainCommand::N2:
            if (CloseRequested()) widgets_.CloseWindow();
            break;
    }
}

bool MainPresenter::CloseRequested() {
    if (line_ == nullptr || line_->IsFree()) return true;
    // Closing now would pull the window from under the holder of the line:
    // it closes once the line is free. The monitor and a register session
    // go on until stopped, so they are stopped; an operation or the search
    // ends by itself.
    closePending_ = true;
    widgets_.SetStatusText(CloseNoticeText());
    const std::optional<LineHolder> holder = line_->Holder();
    if (holder == LineHolder::lhMonitor || holder == LineHolder::lhRegisters) line_->StopHolder();
    return false;
}

void MainPresenter::LineChanged() {
    const bool free = line_ == nullptr || line_->IsFree();
    for (const MainControl button : kOperationButtons) widgets_.SetEnabled(button, free);
    // The search and the monitor use the line too.
    widgets_.SetCommandEnabled(MainCommand::N4, free);
    widgets_.SetCommandEnabled(MainCommand::LineMonitor, free);
    // Nothing is saved while the line is held: the record would be half done.
    UpdateSaveResults();
    // An operation's handler closes the window itself once it has returned.
    if (free && closePending_ && !inHandler_) {
        closePending_ = false;
        widgets_.CloseWindow();
    }
}

void MainPresenter::UpdateSaveResults() {
    const bool free = line_ == nullptr || line_->IsFree();
    widgets_.SetCommandEnabled(MainCommand::SaveResults,
                               free && operations_ && operations_->LastScan());
}

void MainPresenter::SaveResults() {
    if (!operations_ || (line_ != nullptr && !line_->IsFree()) || !operations_->LastScan()) return;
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

void MainPresenter::ScanProgress(int index, int total, int found) {
    std::string text = scanProgress_.Text(index, total, found, clock_());
    // The progress must not push a pending close out of sight.
    if (closePending_) text = CloseNoticeText() + "; " + text;
    widgets_.SetStatusText(text);
}
