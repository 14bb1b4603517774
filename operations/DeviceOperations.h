// DeviceOperations: the address scan, the two address changes, the correction
// and the factory reset, each behind the click handler of its button.
//
// Each entry point runs one whole operation on the caller's thread: it clears
// the stop flag, checks its inputs on the view, opens the journal, makes its
// requests through the Modbus master (which keeps the view alive while it
// waits), shows the outcome on the view and closes the journal. When a write
// of its journal block fails (a full disk), the event box says so once,
// "Ошибка записи log файла!", and the operation goes on. Only one
// operation runs at a time: while one runs, the five operation buttons are
// disabled and an entry point called anyway returns at once doing nothing.
#pragma once

#include <optional>
#include <string>

#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "operations/MainView.h"
#include "operations/ScanRecord.h"
#include "settings/LinkSettings.h"

class DeviceOperations {
public:
    // `settingsFile` receives the scan range when a scan starts.
    DeviceOperations(MainView& view, const LinkSettings& settings, ModbusMaster& master,
                     OperationJournal& journal, std::string settingsFile);

    void StartScanBtnClick();    // address scan of the selected range
    void StopScanBtnClick();     // sets the stop flag and nothing else
    void ChangeValueBtnClick();  // address change of a device found by the scan
    void SetValueBtnClick();     // address change of a given address
    void CorrectionBtnClick();   // zeros into the status block 1150..1160
    void ResetBtnClick();        // 0xFFFF into `register` and the register after it

    // True while an operation runs (also while it is held in a nested event).
    bool Busy() const { return busy_; }

    // Status of the last request a service operation made, or nullopt when
    // the last operation made none (declined, nothing selected, a scan).
    std::optional<ModbusStatus> LastServiceStatus() const { return lastServiceStatus_; }
    // True when the last scan was left because Stop was requested.
    bool LastScanStopped() const { return lastScanStopped_; }
    // What the last scan found, for export; nullopt before the first scan
    // and after one that polled nothing (a range error).
    const std::optional<ScanRecord>& LastScan() const { return lastScan_; }

private:
    // The common procedure of both address changes: `tag` heads the journal
    // lines, `currentList` holds the device's number, `newList` the new one.
    void ChangeNumber(const char* tag, Selector currentList, Selector newList);

    MainView& view_;
    const LinkSettings& settings_;
    ModbusMaster& master_;
    OperationJournal& journal_;
    std::string settingsFile_;
    bool busy_ = false;
    std::optional<ModbusStatus> lastServiceStatus_;
    bool lastScanStopped_ = false;
    std::optional<ScanRecord> lastScan_;
};
