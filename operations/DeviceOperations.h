// DeviceOperations: the address scan, the two address changes, the correction
// and the factory reset, each behind the click handler of its button, and the
// line-settings search (LineSearch.h).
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

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "operations/LineSearch.h"
#include "operations/MainView.h"
#include "operations/ScanRecord.h"
#include "settings/LinkSettings.h"

// Whether [scan] identify of `settingsFile` asks a scan to identify the
// devices that answered: "yes", "true" or "1" (letter case ignored); any
// other value, and none, is no.
bool ScanIdentifies(const std::string& settingsFile);

class DeviceOperations {
public:
    // `settingsFile` receives the scan range when a scan starts.
    // `portFactory` makes the ports of the search's masters: the one
    // `master` uses.
    DeviceOperations(MainView& view, const LinkSettings& settings, ModbusMaster& master,
                     OperationJournal& journal, std::string settingsFile, PortFactory portFactory);

    // Address scan of the selected range. A gateway that cannot be reached
    // (the connection is refused or never made) ends the scan at the first
    // address with the notice "шлюз не отвечает: ..." instead of costing
    // every address the time-out. With [scan] identify=yes (ScanIdentifies)
    // a scan that was not stopped then identifies every address that
    // answered (operations/Identification.h) on one port, each result in
    // LastScan()'s entry and a line of the journal block; the lists, the
    // selectors and the event box get nothing of it, and Stop ends it.
    void StartScanBtnClick();
    void StopScanBtnClick();     // sets the stop flag of the running operation and nothing else
    void ChangeValueBtnClick();  // address change of a device found by the scan
    void SetValueBtnClick();     // address change of a given address
    void CorrectionBtnClick();   // zeros into the status block 1150..1160
    void ResetBtnClick();        // 0xFFFF into `register` and the register after it

    // The line-settings search with `options` (LineSearch.h), shown on
    // `searchView` while it runs; the main view gets the event box notices,
    // keeps the window alive and has its operation buttons disabled. It tries
    // SearchOrder(settings in effect, options) over options.first..last, each
    // combination by a master of its own (its port from the port factory, the
    // journal and the main view's event pump), until every one is tried, the
    // first one finds devices (stopAtFirstFind), Stop, or a failure of the
    // port other than refused settings. A combination whose settings the port
    // refuses is reported so and skipped. The journal gets one block: a
    // banner, "Начинаем поиск настроек линии", the range and time-out, a line
    // per address that answered, a line per combination tried with its
    // result, and the end; not the frames of the requests. Does nothing while another operation
    // runs; with unusable options (a range outside 1..255 or backwards, an
    // empty list, a rate or time-out not above 0) does nothing but set
    // LastLineSearch() to an empty report (end leNotRun). settings.ini is not
    // touched. A port that leaves the line's settings to a gateway
    // (tcp://, mbtcp://) is refused at once, before anything else: LastLineSearch()
    // ends leGateway.
    void SearchLineSettings(const LineSearchOptions& options, LineSearchView& searchView);
    // What the last search found, combination by combination.
    const LineSearchReport& LastLineSearch() const { return lastLineSearch_; }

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

    // What a service operation writes and how it tells of it.
    struct ServiceWrite {
        const char* tag = "";              // heads its journal lines
        uint8_t device = 0;                // the slave written to
        uint16_t first = 0;                // the first register written
        std::vector<uint16_t> values;      // from `first` on, in one request
        std::vector<std::string> opening;  // the event box's lines once it is cleared
        std::string journalLine;           // the journal's line before the request
        const char* successLine = "";      // ReportWriteOutcome's, on success
        std::string whereToLook;           // ReportWriteOutcome's, on failure
    };
    // The procedure every service operation follows (ServiceWrite.cpp):
    // claims the busy flag, clears the stop flag, sets LogText to
    // kNothingDone unless `keepOutcome` (LogText then keeps the previous
    // outcome until this one has one), asks for confirmation, then
    // `prepare` reads the selections: nullopt (having said why in LogText)
    // ends the operation there. Otherwise, with the buttons disabled and the
    // journal open: clears the event box, shows `opening`, starts the
    // notices, journals `journalLine`, writes the registers, keeps the
    // status for LastServiceStatus(), reports the outcome
    // (ReportWriteOutcome) and closes the journal block.
    void RunServiceWrite(bool keepOutcome,
                         const std::function<std::optional<ServiceWrite>()>& prepare);
    // The slave address the selector `list` names (AddressOf); nullopt, with
    // LogText kNoDeviceSelected, when it names none.
    std::optional<uint8_t> SelectedDevice(Selector list);
    // The identification after a scan (see StartScanBtnClick).
    void IdentifyAnswered(ScanRecord& record);

    MainView& view_;
    const LinkSettings& settings_;
    ModbusMaster& master_;
    OperationJournal& journal_;
    std::string settingsFile_;
    PortFactory portFactory_;
    ModbusMaster* searchMaster_ = nullptr;  // the running search's master
    LineSearchReport lastLineSearch_;
    bool busy_ = false;
    std::optional<ModbusStatus> lastServiceStatus_;
    bool lastScanStopped_ = false;
    std::optional<ScanRecord> lastScan_;
};
