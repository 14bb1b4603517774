// DeviceOperations: the address scan, the address change, the correction,
// the factory reset and the line-settings search (LineSearch.h), each a
// call that takes what it needs and gives its result.
//
// Each runs one whole operation on the caller's thread: it clears the stop
// flag, opens the journal, makes its requests through the Modbus master
// (which keeps the caller's windows alive while it waits through the event
// pump), tells what the user should see while it runs (OperationEvents.h),
// closes the journal and returns the outcome. When a write of its journal
// block fails (a full disk), the events say so once, "Ошибка записи log
// файла!", and the operation goes on. The caller holds the line meanwhile
// (operations/LineOwner.h) and asks for the user's confirmation first; the
// operations themselves neither ask nor check who holds the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "journal/OperationJournal.h"
#include "modbus/EventPump.h"
#include "modbus/ModbusMaster.h"
#include "operations/LineSearch.h"
#include "operations/OperationEvents.h"
#include "operations/ScanRecord.h"
#include "settings/LinkSettings.h"

// Whether [scan] identify of `settingsFile` asks a scan to identify the
// devices that answered: "yes", "true" or "1" (letter case ignored); any
// other value, and none, is no.
bool ScanIdentifies(const std::string& settingsFile);

// What a scan polls: first..last, both 1..255, first <= last.
struct ScanRange {
    int first = 1;
    int last = 1;
    // Identify every address that answered once the scan is done.
    bool identify = false;
};

// Which of the window's two address changes: it names the journal's lines.
enum class AddressChangeKind : uint8_t {
    acFoundDevice,   // a device the scan found ("ChangeValueBtnClick")
    acGivenAddress,  // a given address ("SetValueBtnClick")
};

// How a service operation's write ended.
struct ServiceOutcome {
    ModbusStatus status = msUnknownError;
    // The result field's text: "запись успешно произведена", or the failure
    // (WriteFailureText).
    std::string text;
};

class DeviceOperations {
public:
    // `settings` is the record in effect, read at each start; `settingsFile`
    // receives the scan range when a scan starts and maps the port for the
    // texts; `portFactory` makes the ports of the search's masters: the one
    // `master` uses; `pump` is the master's event pump.
    DeviceOperations(const LinkSettings& settings, ModbusMaster& master, OperationJournal& journal,
                     std::string settingsFile, PortFactory portFactory, EventPump& pump);

    // Address scan of `range`, its lines and notices told to `listener` as
    // they come; what it found, address by address. The range is stored as
    // [scan] start/end. A gateway that cannot be reached (the connection is
    // refused or never made) ends the scan at the first address with the
    // notice "шлюз не отвечает: ..." instead of costing every address the
    // time-out. With `range.identify` a scan that was not stopped then
    // identifies every address that answered (operations/Identification.h)
    // on one port, each result in the record's entry and a line of the
    // journal block; the lists and the events get nothing of it, and Stop
    // ends it.
    ScanRecord Scan(const ScanRange& range, ScanListener& listener);

    // The settings record in effect, as given to the constructor.
    const LinkSettings& Settings() const { return settings_; }

    // Writes `next` into the number register of the device at `current`.
    ServiceOutcome ChangeAddress(uint8_t current, uint8_t next, AddressChangeKind kind,
                                 OperationEvents& events);
    // Zeros into the status block 1150..1160 of `device`.
    ServiceOutcome Correct(uint8_t device, OperationEvents& events);
    // 0xFFFF into the number register of `device` and the register after it.
    ServiceOutcome FactoryReset(uint8_t device, OperationEvents& events);

    // The line-settings search with `options` (LineSearch.h), shown on
    // `searchView` while it runs, its notices told to `events`. It tries
    // SearchOrder(settings in effect, options) over options.first..last,
    // each combination by a master of its own (its port from the port
    // factory, the journal and the event pump), until every one is tried, the
    // first one finds devices (stopAtFirstFind), Stop, or a failure of the
    // port other than refused settings. A combination whose settings the port
    // refuses is reported so and skipped. The journal gets one block: a
    // banner, "Начинаем поиск настроек линии", the range and time-out, a line
    // per address that answered, a line per combination tried with its
    // result, and the end; not the frames of the requests. With unusable
    // options (a range outside 1..255 or backwards, an empty list, a rate or
    // time-out not above 0) it does nothing and gives an empty report (end
    // leNotRun). settings.ini is not touched. A port that leaves the line's
    // settings to a gateway (tcp://, mbtcp://) is refused at once, before
    // anything else: the report ends leGateway.
    LineSearchReport SearchLineSettings(const LineSearchOptions& options,
                                        LineSearchView& searchView, OperationEvents& events);

    // Asks the running operation to stop (the master's stop flag, and the
    // search's master's) and nothing else: Stop is also pressed while idle
    // and while an operation waits inside a request, and must disturb
    // neither.
    void Stop();

private:
    // What a service operation writes and how it tells of it.
    struct ServiceWrite {
        const char* tag = "";              // heads its journal lines
        uint8_t device = 0;                // the slave written to
        uint16_t first = 0;                // the first register written
        std::vector<uint16_t> values;      // from `first` on, in one request
        std::vector<std::string> opening;  // the events' lines before the request
        std::string journalLine;           // the journal's line before the request
        const char* successLine = "";      // ReportWriteOutcome's, on success
        std::string whereToLook;           // ReportWriteOutcome's, on failure
    };
    // The procedure every service operation follows (ServiceWrite.cpp):
    // clears the stop flag; with the journal open tells `opening`, starts
    // the notices, journals `journalLine`, writes the registers, reports the
    // outcome (ReportWriteOutcome) and closes the journal block.
    ServiceOutcome RunServiceWrite(const ServiceWrite& write, OperationEvents& events);
    // The identification after a scan (see Scan).
    void IdentifyAnswered(ScanRecord& record);

    const LinkSettings& settings_;
    ModbusMaster& master_;
    OperationJournal& journal_;
    std::string settingsFile_;
    PortFactory portFactory_;
    EventPump& pump_;
    ModbusMaster* searchMaster_ = nullptr;  // the running search's master
};
