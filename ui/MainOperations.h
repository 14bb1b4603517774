// MainOperations: the main window's operation buttons, each behind the click
// handler of its button.
//
// A handler takes the line (operations/LineOwner.h; a click while anyone
// holds it does nothing), turns the window's fields into the operation's
// parameters, asks "Вы уверены?" where the operation changes a device, runs
// the operation (operations/DeviceOperations.h) and puts its results into
// the window's lists, selectors and texts, the lines of the scan as they
// come. It is also the window's event box for every operation that tells
// the user something while it runs (OperationEvents), the search's too.
#pragma once

#include <optional>
#include <string>

#include "operations/DeviceOperations.h"
#include "operations/LineOwner.h"
#include "ui/MainView.h"

class MainOperations : public ScanListener {
public:
    // `settingsFile` says whether a scan identifies what it found
    // (ScanIdentifies).
    MainOperations(MainView& view, LineOwner& line, DeviceOperations& operations,
                   std::string settingsFile);

    // Address scan of the selected range.
    void StartScanBtnClick();
    // Asks the running operation to stop (DeviceOperations::Stop), also while idle.
    void StopScanBtnClick();
    void ChangeValueBtnClick();  // address change of a device found by the scan
    void SetValueBtnClick();     // address change of a given address
    void CorrectionBtnClick();   // zeros into the status block 1150..1160
    void ResetBtnClick();        // 0xFFFF into `register` and the register after it

    DeviceOperations& Operations() { return operations_; }
    // Status of the last request a service operation made, or nullopt when
    // the last operation made none (declined, nothing selected, a scan).
    std::optional<ModbusStatus> LastServiceStatus() const { return lastServiceStatus_; }
    // True when the last scan was left because Stop was requested.
    bool LastScanStopped() const { return lastScanStopped_; }
    // What the last scan found, for export; nullopt before the first scan
    // and after one that polled nothing (a range error).
    const std::optional<ScanRecord>& LastScan() const { return lastScan_; }

    // ScanListener: the window's lists, selectors, event box and status bar.
    void ClearEvents() override { view_.ClearLogBox(); }
    void Event(const std::string& line) override { view_.AddLogBox(line); }
    void ScanLine(ResultList list, const std::string& line) override { view_.AddLine(list, line); }
    void FoundNumber(int number) override;
    void NeedsCorrection(int address) override;
    void ScanProgress(int index, int total, int found) override {
        view_.ScanProgress(index, total, found);
    }

private:
    // The address change from the device of `currentList` to the number of
    // `newList`.
    void ChangeNumber(AddressChangeKind kind, Selector currentList, Selector newList);
    // What every service operation does around its write: nothing while the
    // line is held; else sets LogText to "ничего не сделано" unless
    // `keepOutcome` (LogText then keeps the previous outcome until this one
    // has one), asks `question` (ui/WriteQuestions.h), then `run` checks the
    // selections and, holding the line (Holding), runs the operation:
    // nullopt (having said why in LogText) when it could not.
    template <class Run>
    void RunService(bool keepOutcome, const std::string& question, Run&& run);
    // The slave address the selector `list` names; nullopt, with LogText
    // "не выбрано устройство", when it names none.
    std::optional<uint8_t> SelectedDevice(Selector list);
    // Runs `operation` holding the line; nullopt when someone took it while
    // the question was open.
    template <class Operation>
    std::optional<ServiceOutcome> Holding(Operation&& operation);

    MainView& view_;
    LineOwner& line_;
    DeviceOperations& operations_;
    std::string settingsFile_;
    std::optional<ModbusStatus> lastServiceStatus_;
    bool lastScanStopped_ = false;
    std::optional<ScanRecord> lastScan_;
};
