// RegisterForm: the presenter of the window "Регистры устройства", an
// engineer's look into one device. Its layout is RegisterLayout.h, its
// table's rows RegisterRows.h, its write function WriteFunctionChoice.h.
//
// A window of its own beside the main window. The top row says what is read:
// the device (the addresses the last scan found first, any 1..255 may be
// typed), the table (holding registers 03, input registers 04, coils 01,
// discrete inputs 02), the first protocol address (0-based, as on the wire)
// and the count (up to what one request carries: 125 registers, 2000 bits),
// the poll interval ("однократно", or 0.1 s to 60 s) and Start/Stop. The
// table below has a row per value: its address, its raw words in hex, its
// type and order, the value, when it last changed and its place in the trend.
// A row's type (u16, s16, hex, bin, u32, s32, f32, u64, f64, str) and word
// order are set for the selected row; a multi-register type spans the
// registers after it (a text all up to the block's end), so the rows are
// rebuilt from the block and the types chosen, keyed by address. Bits are
// one row each, "0" or "1".
//
// Start reads once, or polls until Stop, the window's close or the main
// window's Stop, through a RegisterSession (operations/RegisterSession.h):
// one port open and one journal block per start. It runs on the window's
// thread nested in the click, as the monitor does, and holds the line
// (operations/LineOwner.h) meanwhile, so the operations, the search and the
// monitor wait; it starts only while the line is free, and the holder's
// stop (the main window's close) ends it as Stop does. Each read updates the rows,
// the trend and the status line (the session's statistics); a failed read
// keeps the last values and says why.
//
// Writing: the value typed for the selected row of holding registers or
// coils is written after "Вы уверены?", with 06 or 16 (05 or 15 for coils)
// as the window's choice says ("06 для одного, 16 для нескольких" by
// default, or always 06, one request per register, or always 16), kept in
// settings.ini as [registers] write_function (auto, 6 or 16). The block is
// read back after the write (operations/RegisterWrite.h) and the text says
// whether the device took the value. A device that refuses 06 (05) as an illegal function gets the
// remedy named: "всегда 16" in the list "Запись". A write asked for during a
// poll waits for the read in flight, is made between two reads in the same
// session, and the poll goes on; a write refused (a read-only table, no row
// chosen, a value the type cannot hold) says why in the state line while
// the poll goes on, as when nothing is read.
//
// Each read shows the time its request went out (after the line's pause),
// in the column "Изменено" and on the trend. The trend plots up to four rows
// over the last ten minutes (TrendSeries), each start of a read or a poll
// beginning new segments of its lines; the table and the trend's samples go
// out as CSV.
//
// "Идентификация" asks the device of the field who it is
// (operations/Identification.h) in a session of its own, as Start runs one:
// only while the line is free and nothing is read, holding the line
// meanwhile, Stop ending it. The state line says it in one line
// ("Устройство 1: Example Climate, RT-01, 1.2.7", or why nothing was
// found, "функция не поддерживается" for a device with neither function);
// a device that told something has it shown whole in a message box after
// the line is free again.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modbus/EventPump.h"
#include "operations/LineOwner.h"
#include "operations/RegisterSession.h"
#include "operations/ScanRecord.h"
#include "ui/Form.h"
#include "ui/RegisterLayout.h"
#include "ui/RegisterRows.h"
#include "ui/TrendSeries.h"
#include "ui/WriteFunctionChoice.h"

// The addresses that answered in `lastScan` with a number, in its order;
// none before a scan.
std::vector<int> FoundDevices(const std::optional<ScanRecord>& lastScan);

class RegisterPresenter : public FormPresenter {
public:
    // `pump` is the main window's event pump; `line` says who holds the
    // line. `master` and `journal` are the program's; `settings` are read
    // at every start; `settingsFile` maps the port and keeps the write
    // function. `foundDevices` gives the addresses the last scan found.
    RegisterPresenter(FormWidgets& widgets, EventPump& pump, LineOwner& line,
                      ModbusMaster& master, OperationJournal& journal,
                      const LinkSettings& settings, std::string settingsFile,
                      std::function<std::vector<int>()> foundDevices);

    // Shows the window with the device list brought up to date.
    void Open();
    // Reads once or polls (see above) and returns when done.
    void Start();
    // A poll ends after the read in flight; nothing while idle.
    void Stop();
    // Identifies the device of the field (see above) and returns when done.
    void Identify();
    const std::vector<RegisterRow>& Rows() const { return rows_.Rows(); }
    const TrendSeries& Trend() const { return trend_; }

    // FormPresenter
    void Clicked(int id) override;
    void Changed(int id) override;
    // The window may always close; a poll stops after the read in flight.
    bool CloseRequested() override;
    // The trend is plotted at the chart's size from now on, at once.
    void ChartResized(int id, Size size) override;

private:
    struct PendingWrite {
        uint16_t address = 0;
        bool bits = false;
        std::vector<uint16_t> values;
        std::string text;
        std::optional<std::string> current;  // the row's value last read, if one was
    };

    // The block the fields describe; throws std::invalid_argument with the
    // sentence to show.
    RegisterBlock BlockFromFields() const;
    void ShowRows();
    void ShowRow(size_t index);
    void ShowSelection();
    void ApplyFormat();
    void Reading(const PollReading& reading);
    void ShowStatistics();
    void DrawTrend();
    void WriteClicked();
    // Says why a click on "Записать" writes nothing, also while a poll runs.
    void RefuseWrite(const std::string& why);
    // Opens the session with `open` (Begin or BeginIdentification), runs
    // `work` in it holding the line, and closes it, whatever happens.
    template <class Opener, class Work>
    void RunSession(Opener&& open, Work&& work);
    // Runs `action` now, or during a poll between two reads.
    template <class Action>
    void BetweenReads(Action&& action);
    // "Вы уверены?" with the device, the addresses, the function and the value.
    bool Confirmed(const PendingWrite& write);
    uint8_t WriteFunction(const PendingWrite& write) const;
    // Shows `reading` when it is one (a read-back), and the statistics.
    void ShowReadBack(const std::optional<PollReading>& reading);
    // Enables the type and order lists for registers, not for bits.
    void ShowFormatLists();
    // Takes off the trend what is no row any more, relabels what is.
    void FitTrendToRows();
    // Writes and reads back within the running session (what was sent is
    // read back even when the write failed); the text to show.
    std::string Write(const PendingWrite& write);
    void ToggleTrend();
    void ExportTable();
    void ExportTrend();
    void SaveCsv(const std::string& title, const std::string& name, const std::string& text);
    int SelectedRow() const;

    FormWidgets& widgets_;
    EventPump& pump_;
    LineOwner& line_;
    ModbusMaster& master_;
    const LinkSettings& settings_;
    std::string settingsFile_;
    std::function<std::vector<int>()> foundDevices_;
    RegisterSession session_;

    RegisterRows rows_;  // the block the rows show, and its rows
    TrendSeries trend_;
    Size chartSize_ = RegisterChartSize();  // as the window last reported it
    WriteFunctionChoice writeFunction_ = WriteFunctionChoice::wfAuto;
    bool running_ = false;
    bool polling_ = false;
    bool stopAsked_ = false;
    bool read_ = false;       // the rows hold what the block read last
    std::string writeNote_;   // how the last write of this start ended, or why it was refused
};
