#include "ui/MainOperations.h"

#include <utility>

#include "operations/OperationSupport.h"
#include "ui/WriteQuestions.h"

namespace {

// The slave address of a selector's item (ParseAddress); nullopt for no
// selection too.
std::optional<uint8_t> AddressOf(const std::optional<std::string>& selectedText) {
    if (!selectedText) return std::nullopt;
    return ParseAddress(*selectedText);
}

}  // namespace

MainOperations::MainOperations(MainView& view, LineOwner& line, DeviceOperations& operations,
                               std::string settingsFile)
    : view_(view), line_(line), operations_(operations), settingsFile_(std::move(settingsFile)) {}

void MainOperations::StopScanBtnClick() { operations_.Stop(); }

void MainOperations::StartScanBtnClick() {
    // A click while anyone holds the line does nothing at all.
    if (!line_.IsFree()) return;

    lastServiceStatus_.reset();
    lastScanStopped_ = false;

    // A selector without a usable item (a stored range outside 1..255) must
    // leave the last scan's results, the settings and the journal alone.
    const std::optional<uint8_t> from = AddressOf(view_.SelectedText(Selector::SlaveAdrFrom));
    const std::optional<uint8_t> to = AddressOf(view_.SelectedText(Selector::SlaveAdrTo));
    if (!from || !to) {
        view_.ClearLogBox();
        view_.AddLogBox("Не выбран диапазон адресов!");
        return;
    }

    view_.ClearSelector(Selector::SetSlaveIdNumber);
    view_.ClearSelector(Selector::SetCorrectionId);
    view_.ClearList(ResultList::SuccessScan);
    view_.ClearList(ResultList::StrangeScan);
    view_.ClearList(ResultList::Correction);
    view_.SetLogText(kNothingDone);
    view_.ClearList(ResultList::MainScanResult);
    view_.ClearLogBox();
    // What the window shows is gone, and so is what could be saved of it.
    lastScan_.reset();

    if (*from > *to) {
        view_.AddLogBox("Ошибка адресов устройств!");
        view_.ShowMessage("Неправильно выбраны адреса", "Ошибка");
        return;
    }
    // Taken once the range holds: a refused range leaves the buttons as they are.
    const LineHold hold = line_.Take(LineHolder::lhOperation, [this] { operations_.Stop(); });
    if (!hold) return;
    lastScan_ = operations_.Scan({*from, *to, ScanIdentifies(settingsFile_)}, *this);
    lastScanStopped_ = lastScan_->stopped;
}

void MainOperations::FoundNumber(int number) {
    view_.AddSelectorItem(Selector::SetSlaveIdNumber, std::to_string(number));
    view_.SelectFirst(Selector::SetSlaveIdNumber);
}

void MainOperations::NeedsCorrection(int address) {
    view_.AddSelectorItem(Selector::SetCorrectionId, std::to_string(address));
    view_.SelectFirst(Selector::SetCorrectionId);
}

template <class Run>
void MainOperations::RunService(bool keepOutcome, const std::string& question, Run&& run) {
    // A click while anyone holds the line does nothing at all.
    if (!line_.IsFree()) return;
    lastServiceStatus_.reset();
    if (!keepOutcome) view_.SetLogText(kNothingDone);
    if (!view_.Confirm(question, kConfirmCaption)) return;
    const std::optional<ServiceOutcome> outcome = run();
    if (!outcome) return;
    lastServiceStatus_ = outcome->status;
    view_.SetLogText(outcome->text);
}

template <class Operation>
std::optional<ServiceOutcome> MainOperations::Holding(Operation&& operation) {
    const LineHold hold = line_.Take(LineHolder::lhOperation, [this] { operations_.Stop(); });
    if (!hold) return std::nullopt;
    return operation();
}

std::optional<uint8_t> MainOperations::SelectedDevice(Selector list) {
    const std::optional<uint8_t> device = AddressOf(view_.SelectedText(list));
    // Said out loud: a click that silently does nothing looks like a hung
    // program.
    if (!device) view_.SetLogText(kNoDeviceSelected);
    return device;
}

void MainOperations::ChangeValueBtnClick() {
    ChangeNumber(AddressChangeKind::acFoundDevice, Selector::SetSlaveIdNumber,
                 Selector::SetSlaveIdValue);
}

void MainOperations::SetValueBtnClick() {
    ChangeNumber(AddressChangeKind::acGivenAddress, Selector::SelSlaveId,
                 Selector::SelSlaveIdValue);
}

void MainOperations::ChangeNumber(AddressChangeKind kind, Selector currentList, Selector newList) {
    const std::string question = AddressChangeQuestion(AddressOf(view_.SelectedText(currentList)),
                                                       AddressOf(view_.SelectedText(newList)),
                                                       operations_.Settings().register_);
    RunService(false, question, [&]() -> std::optional<ServiceOutcome> {
        const std::optional<uint8_t> current = SelectedDevice(currentList);
        if (!current) return std::nullopt;
        // Address 0 is the broadcast address and above 255 there is none: a
        // device given such a number could never be reached again.
        const std::optional<uint8_t> next = AddressOf(view_.SelectedText(newList));
        if (!next) {
            view_.SetLogText("не выбран новый номер");
            return std::nullopt;
        }
        return Holding([&] { return operations_.ChangeAddress(*current, *next, kind, *this); });
    });
}

void MainOperations::CorrectionBtnClick() {
    // LogText keeps the previous outcome until this correction has one.
    RunService(true, CorrectionQuestion(AddressOf(view_.SelectedText(Selector::SetCorrectionId))),
               [&]() -> std::optional<ServiceOutcome> {
                   const std::optional<uint8_t> device = SelectedDevice(Selector::SetCorrectionId);
                   if (!device) return std::nullopt;
                   return Holding([&] { return operations_.Correct(*device, *this); });
               });
}

void MainOperations::ResetBtnClick() {
    const std::string question = FactoryResetQuestion(
        AddressOf(view_.SelectedText(Selector::SetResetId)), operations_.Settings().register_);
    RunService(false, question, [&]() -> std::optional<ServiceOutcome> {
        const std::optional<uint8_t> device = SelectedDevice(Selector::SetResetId);
        if (!device) return std::nullopt;
        return Holding([&] { return operations_.FactoryReset(*device, *this); });
    });
}
