// RegisterForm: the window "Регистры устройства", an engineer's look into one
// device: its layout (RegisterFormSpec) and its presenter.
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
// (ButtonsLock) meanwhile, so the operations, the search and the monitor
// wait; it starts only while the line is free. Each read updates the rows,
// the trend and the status line (the session's statistics); a failed read
// keeps the last values and says why.
//
// Writing: the value typed for the selected row of holding registers or
// coils is written after "Вы уверены?", with 06 or 16 (05 or 15 for coils)
// as the window's choice says ("06 для одного, 16 для нескольких" by
// default, or always 06, one request per register, or always 16), kept in
// settings.ini as [registers] write_function (auto, 6 or 16). The block is
// read back after the write and the text says whether the device took the
// value. A device that refuses 06 (05) as an illegal function gets the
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
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "modbus/RegisterValue.h"
#include "operations/MainView.h"
#include "operations/RegisterSession.h"
#include "ui/Form.h"
#include "ui/TrendSeries.h"

enum RegisterControl : int {
    rgSlave,
    rgTable,
    rgFirst,
    rgCount,
    rgInterval,
    rgStartBtn,
    rgStopBtn,
    rgRows,
    rgType,
    rgOrder,
    rgValue,
    rgWriteBtn,
    rgWriteFunction,
    rgTrendBtn,
    rgExportTableBtn,
    rgExportTrendBtn,
    rgChart,
    rgState,
    rgStatistics,
    rgIdentifyBtn,
};

// How registers are written: the window's choice and the setting's value.
enum class WriteFunctionChoice : uint8_t {
    wfAuto,    // 06 (05) for one register (coil), 16 (15) for more
    wfSingle,  // always 06, one request per register (05 for coils)
    wfMultiple,  // always 16 (15 for coils)
};

// [registers] write_function: "auto", "6", "16"; anything else reads as auto.
WriteFunctionChoice LoadWriteFunctionChoice(const std::string& settingsFile);
bool SaveWriteFunctionChoice(WriteFunctionChoice choice, const std::string& settingsFile);

// A poll interval as typed: "однократно" (or nothing) is none; else seconds,
// with ',' or '.', an optional "с" after them ("0,5 с", "2"), between 0.1
// and 60. Throws std::invalid_argument with the sentence to show otherwise.
std::optional<std::chrono::milliseconds> ParsePollInterval(const std::string& text);

const FormSpec& RegisterFormSpec();

class DeviceOperations;
// The addresses that answered in the last scan, in its order; none before one.
std::vector<int> FoundDevices(const DeviceOperations& operations);

// One row of the table: a value of `type` at `address`.
struct RegisterRow {
    uint16_t address = 0;
    int registers = 1;  // registers (or bits) it spans
    ValueType type = ValueType::vtU16;
    WordOrder order = WordOrder::woABCD;
    std::vector<uint16_t> raw;  // the words (bits) last read; empty before
    std::string value;          // their text
    std::optional<std::chrono::system_clock::time_point> changed;
};

class RegisterPresenter : public FormPresenter {
public:
    // `mainView` is the main window: the event pump and the operation
    // buttons. `master` and `journal` are the program's; `settings` are read
    // at every start; `settingsFile` maps the port and keeps the write
    // function. `lineBusy` tells whether an operation, the search or the
    // monitor holds the line; `foundDevices` gives the addresses the last
    // scan found.
    RegisterPresenter(FormWidgets& widgets, MainView& mainView, ModbusMaster& master,
                      OperationJournal& journal, const LinkSettings& settings,
                      std::string settingsFile, std::function<bool()> lineBusy,
                      std::function<std::vector<int>()> foundDevices);

    // Shows the window with the device list brought up to date.
    void Open();
    // Reads once or polls (see above) and returns when done.
    void Start();
    // A poll ends after the read in flight; nothing while idle.
    void Stop();
    // Identifies the device of the field (see above) and returns when done.
    void Identify();
    bool Running() const { return running_; }
    void SetFinishedHandler(std::function<void()> handler) { finished_ = std::move(handler); }

    const std::vector<RegisterRow>& Rows() const { return rows_; }
    const TrendSeries& Trend() const { return trend_; }

    // FormPresenter
    void Clicked(int id) override;
    void Changed(int id) override;
    // The window may always close; a poll stops after the read in flight.
    bool CloseRequested() override;

private:
    struct PendingWrite {
        uint16_t address = 0;
        bool bits = false;
        std::vector<uint16_t> values;
        std::string text;
    };

    // The block the fields describe; throws std::invalid_argument with the
    // sentence to show.
    RegisterBlock BlockFromFields() const;
    void RebuildRows();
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
    // Enables the type and order lists for registers, not for bits.
    void ShowFormatLists();
    // Takes off the trend what is no row any more, relabels what is.
    void FitTrendToRows();
    // Why the session's port did not open, in words: Stop, or the port's
    // failure.
    std::string OpenFailureText(TransmitResult opened) const;
    // Writes and reads back within the running session (what was sent is
    // read back even when the write failed); the text to show.
    std::string Write(const PendingWrite& write);
    void ToggleTrend();
    void ExportTable();
    void ExportTrend();
    void SaveCsv(const std::string& title, const std::string& name, const std::string& text);
    int SelectedRow() const;
    std::string TrendLabel(const RegisterRow& row) const;

    FormWidgets& widgets_;
    MainView& mainView_;
    ModbusMaster& master_;
    const LinkSettings& settings_;
    std::string settingsFile_;
    std::function<bool()> lineBusy_;
    std::function<std::vector<int>()> foundDevices_;
    std::function<void()> finished_;
    RegisterSession session_;

    RegisterBlock block_;  // the block the rows show
    std::map<uint16_t, std::pair<ValueType, WordOrder>> formats_;  // by address
    std::vector<RegisterRow> rows_;
    TrendSeries trend_;
    WriteFunctionChoice writeFunction_ = WriteFunctionChoice::wfAuto;
    bool running_ = false;
    bool polling_ = false;
    bool stopAsked_ = false;
    bool read_ = false;       // the rows hold what the block read last
    std::string writeNote_;   // how the last write of this start ended, or why it was refused
    // The presenter sets the widgets itself: what they report meanwhile is
    // no choice of the user's.
    bool quiet_ = false;
};
