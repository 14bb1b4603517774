/*
 * Drives the register window: it reads a block once or in a poll, shows rows, chart and
 * statistics, writes values and identifies a device. Start, Identify and an idle write go through
 * RunSession, which holds the line and returns only when the session is over, so other clicks
 * arrive nested inside it through the event pump. The flags running_, polling_ and stopAsked_ tell
 * those nested clicks what they may do. Each successful read, a write's read-back included, passes
 * through Reading, which fills the rows before the chart and the state line use them.
 */
#include "ui/RegisterForm.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "operations/OperationSupport.h"
#include "operations/PortHints.h"
#include "operations/RegisterWrite.h"
#include "settings/AtomicFile.h"
#include "settings/Blanks.h"
#include "settings/PortMap.h"
#include "ui/AddressList.h"
#include "ui/Guarded.h"
#include "ui/Numbers.h"
#include "ui/WriteQuestions.h"

namespace {

using std::chrono::milliseconds;

// The longest two reads of a poll every `interval` lie apart while the
// device answers: the interval, or a read whose every try takes the line's
// pause and the whole time-out and is answered only at the last.
TrendSeries::Clock::duration ReadSpacing(milliseconds interval, const LinkSettings& s) {
    // Negative settings count as zero. With a gap of 50 ms, a time-out of 1000 ms and 2 retries,
    // three tries take 3150 ms, which wins over a poll interval of 500 ms.
    const milliseconds perTry{std::max(s.gap, 0) + std::max(s.timeout, 0)};
    return std::max<TrendSeries::Clock::duration>(interval, (1 + std::max(s.retries, 0)) * perTry);
}

}  // namespace

// Keeps the scan's order and only the entries whose number was read with msOk; without a scan the
// list is empty.
std::vector<int> FoundDevices(const std::optional<ScanRecord>& lastScan) {
    std::vector<int> found;
    if (!lastScan) return found;
    for (const ScanEntry& entry : lastScan->entries) {
        if (entry.numberStatus == msOk) found.push_back(entry.address);
    }
    return found;
}

RegisterPresenter::RegisterPresenter(FormWidgets& widgets, EventPump& pump, LineOwner& line,
                                     ModbusMaster& master, OperationJournal& journal,
                                     const LinkSettings& settings, std::string settingsFile,
                                     std::function<std::vector<int>()> foundDevices)
    : widgets_(widgets),
      pump_(pump),
      line_(line),
      master_(master),
      settings_(settings),
      settingsFile_(std::move(settingsFile)),
      foundDevices_(std::move(foundDevices)),
      session_(master, journal, pump, settings, settingsFile_) {
    // The lists are filled in the order of their arrays, because a selected index is later used
    // directly as an index into kRegisterTables, kValueTypes, kWordOrders or the
    // WriteFunctionChoice values. An item added elsewhere in a list would shift the meaning of the
    // others.
    for (const char* text : kRegisterTableTexts) widgets_.AddItem(rgTable, text, false);
    widgets_.SetCurrentIndex(rgTable, 0);
    for (const char* text : kPollIntervalTexts) widgets_.AddItem(rgInterval, text, false);
    widgets_.SetCurrentIndex(rgInterval, 0);
    for (const char* text : kWriteFunctionTexts) widgets_.AddItem(rgWriteFunction, text, false);
    for (const ValueType type : kValueTypes) widgets_.AddItem(rgType, ValueTypeName(type), false);
    for (const WordOrder order : kWordOrders)
        widgets_.AddItem(rgOrder, WordOrderName(order), false);
    widgets_.SetCurrentIndex(rgType, 0);
    widgets_.SetCurrentIndex(rgOrder, 0);
    widgets_.SetEnabled(rgStopBtn, false);
    session_.SetNoticeHandler([this](const std::string& text) { widgets_.SetText(rgState, text); });
    rows_.SetBlock(rows_.Block());
    ShowRows();
}

// The stored write function is read again at each opening. The address list is rebuilt only while
// no session runs, so a running one keeps its field as it was.
void RegisterPresenter::Open() {
    writeFunction_ = LoadWriteFunctionChoice(settingsFile_);
    widgets_.SetCurrentIndex(rgWriteFunction, static_cast<int>(writeFunction_));
    if (!running_) {
        // The devices the last scan found first, then every address.
        const std::string typed = widgets_.Text(rgSlave);
        // The typed address was taken before the list is cleared and is put back after the refill.
        widgets_.ClearItems(rgSlave);
        std::vector<int> found = foundDevices_ ? foundDevices_() : std::vector<int>{};
        for (const int address : found) widgets_.AddItem(rgSlave, std::to_string(address), true);
        for (const std::string& item : AddressItems()) widgets_.AddItem(rgSlave, item, false);
        // What the user typed or chose stays; at first the first device found.
        if (typed.empty()) {
            widgets_.SetCurrentIndex(rgSlave, 0);
        } else {
            widgets_.SetText(rgSlave, typed);
        }
    }
    widgets_.ShowForm();
}

// Start does not return until its session ends, so Stop, a write or an export during a poll comes
// in here while the first call is still on the stack. The exports go through BetweenReads for that
// reason.
void RegisterPresenter::Clicked(int id) {
    Guarded(widgets_, [&] {
        switch (id) {
            case rgStartBtn:
                Start();
                break;
            case rgStopBtn:
                Stop();
                break;
            case rgIdentifyBtn:
                Identify();
                break;
            case rgWriteBtn:
                WriteClicked();
                break;
            case rgTrendBtn:
                ToggleTrend();
                break;
            case rgExportTableBtn:
                BetweenReads([this] { ExportTable(); });
                break;
            case rgExportTrendBtn:
                BetweenReads([this] { ExportTrend(); });
                break;
            default:
                break;
        }
    });
}

void RegisterPresenter::Changed(int id) {
    Guarded(widgets_, [&] {
        if (id == rgRows) ShowSelection();
        if (id == rgType || id == rgOrder) ApplyFormat();
        if (id == rgWriteFunction) {
            const int index = widgets_.CurrentIndex(rgWriteFunction);
            // No selection, or the choice already in effect, writes nothing to the settings file.
            if (index < 0 || index == static_cast<int>(writeFunction_)) return;
            // The new choice takes effect before it is saved: when saving fails, this window still
            // writes with it until Open loads the stored one again.
            writeFunction_ = static_cast<WriteFunctionChoice>(index);
            if (!SaveWriteFunctionChoice(writeFunction_, settingsFile_))
                widgets_.SetText(rgState, "Не удалось сохранить выбор функции записи в " +
                                              settingsFile_);
        }
    });
}

// The window may close at once although a session may still be on the stack: Stop only leaves
// requests, and RunSession tidies up when it returns.
bool RegisterPresenter::CloseRequested() {
    Stop();
    return true;
}

void RegisterPresenter::ChartResized(int id, Size size) {
    Guarded(widgets_, [&] {
        // An unchanged size is dropped, which spares a redraw.
        if (id != rgChart || size == chartSize_) return;
        chartSize_ = size;
        DrawTrend();
    });
}

// Two requests cover the two phases of a session: RunSession looks at stopAsked_ before it opens
// the port, and the master is told for the exchanges after that. While idle neither is set, so no
// old request is left for the next session.
void RegisterPresenter::Stop() {
    if (!running_) return;
    stopAsked_ = true;
    master_.SetStopRequested(true);
}

// Throws std::invalid_argument with the sentence to show for the first field that is wrong. Start
// shows that sentence; WriteClicked only needs to know whether the fields still describe the block
// that was read.
RegisterBlock RegisterPresenter::BlockFromFields() const {
    RegisterBlock block;
    const std::optional<uint8_t> slave = ParseAddress(widgets_.Text(rgSlave));
    if (!slave) throw std::invalid_argument("Адрес устройства — число от 1 до 255");
    block.slave = *slave;
    const int table = widgets_.CurrentIndex(rgTable);
    // No selection falls back to the first table.
    block.table = kRegisterTables[table >= 0 && table < 4 ? table : 0];
    const int32_t limit = IsBitTable(block.table) ? kMaxReadBits : kMaxReadRegisters;
    int32_t first = 0;
    int32_t count = 0;
    try {
        first = StrToInt(widgets_.Text(rgFirst));
    } catch (const ConvertError&) {
        // Text that is no number gets a value outside the range, so that it ends in the same
        // message as a number that is too large. The count below does the same with 0.
        first = -1;
    }
    if (first < 0 || first > 65535)
        throw std::invalid_argument("Первый адрес — число от 0 до 65535 (адрес в протоколе)");
    try {
        count = StrToInt(widgets_.Text(rgCount));
    } catch (const ConvertError&) {
        count = 0;
    }
    if (count < 1 || count > limit) {
        throw std::invalid_argument("Количество — от 1 до " + std::to_string(limit) +
                                    (IsBitTable(block.table) ? " битов" : " регистров") +
                                    " за запрос");
    }
    // Both numbers were limited above, so the sum cannot overflow, and it is checked before the
    // casts to 16 bits. First 65530 with count 6 ends at 65535 and passes; count 7 would end at
    // 65536 and is refused.
    if (first + count - 1 > 65535)
        throw std::invalid_argument("Блок выходит за адрес 65535");
    block.first = static_cast<uint16_t>(first);
    block.count = static_cast<uint16_t>(count);
    return block;
}

// Rebuilds the whole table, for when the set of rows may have changed. The selection is restored
// by index, which is only right while the rows keep their places; ApplyFormat therefore selects
// again by address.
void RegisterPresenter::ShowRows() {
    const int selected = SelectedRow();
    widgets_.ClearItems(rgRows);
    for (size_t i = 0; i < Rows().size(); ++i) {
        widgets_.AddRow(rgRows, {"", "", "", "", "", ""});
        ShowRow(i);
    }
    if (selected >= 0 && selected < static_cast<int>(Rows().size()))
        widgets_.SetCurrentIndex(rgRows, selected);
}

// Rewrites the cells of one existing row in place, its place on the chart included, so the list is
// not cleared and the selection is not touched. The row must have been added by ShowRows before.
void RegisterPresenter::ShowRow(size_t index) {
    const std::vector<std::string> cells = rows_.Cells(index, trend_.Place(Rows()[index].address));
    for (size_t column = 0; column < cells.size(); ++column)
        widgets_.SetCell(rgRows, static_cast<int>(index), static_cast<int>(column), cells[column]);
}

// Gives -1 also for an index past the current rows, so callers may use the result on Rows() after
// testing only its sign.
int RegisterPresenter::SelectedRow() const {
    const int index = widgets_.CurrentIndex(rgRows);
    return index >= 0 && index < static_cast<int>(Rows().size()) ? index : -1;
}

// Copies the row's type, order and value into the fields. Whatever was typed in the value field is
// replaced.
void RegisterPresenter::ShowSelection() {
    const int index = SelectedRow();
    if (index < 0) return;
    const RegisterRow& row = Rows()[static_cast<size_t>(index)];
    const auto type = std::find(std::begin(kValueTypes), std::end(kValueTypes), row.type);
    const auto order = std::find(std::begin(kWordOrders), std::end(kWordOrders), row.order);
    widgets_.SetCurrentIndex(rgType, static_cast<int>(type - std::begin(kValueTypes)));
    widgets_.SetCurrentIndex(rgOrder, static_cast<int>(order - std::begin(kWordOrders)));
    widgets_.SetText(rgValue, row.value);
}

// Gives the selected row another type or word order. Rows of bits have neither, so they are left
// alone.
void RegisterPresenter::ApplyFormat() {
    const int index = SelectedRow();
    if (index < 0 || rows_.Bits()) return;
    const int type = widgets_.CurrentIndex(rgType);
    const int order = widgets_.CurrentIndex(rgOrder);
    if (type < 0 || order < 0) return;
    // The address identifies the row across the change, since SetFormat may leave it at another
    // index.
    const uint16_t address = Rows()[static_cast<size_t>(index)].address;
    const std::string refused =
        rows_.SetFormat(static_cast<size_t>(index), kValueTypes[type], kWordOrders[order]);
    if (!refused.empty()) {
        widgets_.SetText(rgState, refused);
        // Puts the lists back to the format the row still has.
        ShowSelection();
        return;
    }
    // The chart is fitted before the rows are shown, because each row's cells include its place on
    // the chart.
    FitTrendToRows();
    ShowRows();
    for (size_t i = 0; i < Rows().size(); ++i) {
        if (Rows()[i].address == address) widgets_.SetCurrentIndex(rgRows, static_cast<int>(i));
    }
    ShowSelection();
    DrawTrend();
}

// Makes the charted addresses agree with the rows after a new block or format. An address that no
// longer begins a row, or whose row is now text, leaves the chart; a row with a changed label
// starts again without its old samples.
void RegisterPresenter::FitTrendToRows() {
    for (const int key : trend_.Keys()) {
        const auto row = std::find_if(Rows().begin(), Rows().end(),
                                      [key](const RegisterRow& r) { return r.address == key; });
        if (row == Rows().end() || row->type == ValueType::vtStr) {
            trend_.Deselect(key);
        } else if (trend_.Label(key) != rows_.TrendLabel(*row)) {
            // Read as another type now: the samples of the old one would
            // mislead beside the new ones.
            trend_.Deselect(key);
            trend_.Select(key, rows_.TrendLabel(*row));
        }
    }
}

void RegisterPresenter::ShowFormatLists() {
    const bool registers = !rows_.Bits();
    widgets_.SetEnabled(rgType, registers);
    widgets_.SetEnabled(rgOrder, registers);
}

// Puts the selected row on the chart or takes it off. The chart knows a row by its address, not by
// its index, so the choice outlives a rebuild of the table.
void RegisterPresenter::ToggleTrend() {
    const int index = SelectedRow();
    if (index < 0) {
        widgets_.SetText(rgState, "Выберите строку таблицы");
        return;
    }
    const RegisterRow& row = Rows()[static_cast<size_t>(index)];
    if (trend_.Selected(row.address)) {
        trend_.Deselect(row.address);
    } else if (row.type == ValueType::vtStr) {
        widgets_.SetText(rgState, "Текст нельзя вывести на график");
        return;
    } else if (!trend_.Select(row.address, rows_.TrendLabel(row))) {
        widgets_.SetText(rgState, "На графике уже четыре строки: уберите одну");
        return;
    }
    // All rows are shown again, not just this one, because removing a row may change the places of
    // the others on the chart.
    for (size_t i = 0; i < Rows().size(); ++i) ShowRow(i);
    DrawTrend();
}

void RegisterPresenter::DrawTrend() {
    widgets_.DrawChart(rgChart,
                       trend_.Plot(TrendSeries::Clock::now(), RegisterChartArea(chartSize_)));
}

void RegisterPresenter::ShowStatistics() {
    std::string text;
    for (const std::string& line : StatisticsLines(session_.Statistics()))
        text += (text.empty() ? "" : "; ") + line;
    widgets_.SetText(rgStatistics, text);
}

// Takes the result of a single read, of each read of a poll and of a successful read-back. A
// failed read leaves the rows and read_ as they were, so the last good values stay visible and can
// still be exported or written over.
void RegisterPresenter::Reading(const PollReading& reading) {
    const TrendSeries::Clock::time_point sent = reading.steadyAt;
    if (reading.outcome.ok()) {
        // The rows are filled first: TrendValue below takes each sample from the row.
        rows_.Fill(reading.values, reading.at);
        for (size_t i = 0; i < Rows().size(); ++i) {
            const RegisterRow& row = Rows()[i];
            trend_.Add(row.address, sent, reading.at, rows_.TrendValue(row));
            ShowRow(i);
        }
        read_ = true;
        // A write's outcome is repeated beside each later reading of the poll, which would
        // otherwise wipe it from the state line at once. Start clears it.
        widgets_.SetText(rgState, (polling_ ? ClockText(reading.at) + "  " : std::string()) +
                                      "прочитано" +
                                      (writeNote_.empty() ? "" : "; " + writeNote_));
    } else {
        // NaN records that a read was sent at this time and brought no value, instead of leaving
        // the failure out of the series.
        for (const RegisterRow& row : Rows())
            trend_.Add(row.address, sent, reading.at, std::nan(""));
        widgets_.SetText(rgState, ClockText(reading.at) + "  " + reading.outcome.text);
    }
    ShowStatistics();
    DrawTrend();
}

// Checks everything that can be refused before it touches the rows, so a wrong field or a busy
// line leaves the old table and chart in place. With an interval it returns only when the poll has
// ended.
void RegisterPresenter::Start() {
    widgets_.ShowForm();
    if (running_) return;
    if (!line_.IsFree()) {
        widgets_.SetText(rgState, "Линия занята: чтение можно начать после окончания операции, "
                                  "поиска или монитора");
        return;
    }
    RegisterBlock block;
    std::optional<milliseconds> interval;
    try {
        block = BlockFromFields();
        interval = ParsePollInterval(widgets_.Text(rgInterval));
    } catch (const std::invalid_argument& error) {
        widgets_.SetText(rgState, error.what());
        return;
    }
    // The chart's keys are bare addresses: address 10 of another device or table would continue
    // the old line. This must come before SetBlock, while rows_ still holds the old block.
    if (block.slave != rows_.Block().slave || block.table != rows_.Block().table) {
        // Another device or table: nothing of the old one applies.
        trend_ = TrendSeries();
    }
    rows_.SetBlock(block);
    // Until the first successful reading of this block, writing and exporting the table are
    // refused.
    read_ = false;
    writeNote_.clear();
    FitTrendToRows();
    ShowRows();
    DrawTrend();
    ShowFormatLists();
    // The spacing tells the chart how far apart the samples of this poll may lie; a single read
    // has none.
    trend_.StartRun(interval ? std::optional(ReadSpacing(*interval, settings_)) : std::nullopt);

    RunSession([&] { return session_.Begin(rows_.Block()); }, [&] {
        if (!interval) {
            const PollReading reading = session_.ReadOnce();
            // A read ended by Stop says nothing about the device, so it adds neither a gap to the
            // chart nor a change to the statistics line.
            if (reading.outcome.reply.status == msAborted) {
                widgets_.SetText(rgState, reading.outcome.text);
            } else {
                Reading(reading);
            }
            return;
        }
        // Set only around Poll: it is what lets BetweenReads hand its action to the session, and
        // what separates a poll from a single exchange in WriteClicked. When Poll throws, Ended
        // clears it.
        polling_ = true;
        session_.Poll(*interval, std::nullopt,
                      [this](const PollReading& reading) { Reading(reading); });
        polling_ = false;
    });
}

// Runs one session from taking the line to giving it back: `open` opens the port and `work` does
// the exchanges, called only when opening gave trOk. The line's owner receives Stop as the way to
// ask this window to end. The call blocks until the work is done, while events are still
// processed.
template <class Opener, class Work>
void RegisterPresenter::RunSession(Opener&& open, Work&& work) {
    // Nothing else may use the line meanwhile. Each start has said already
    // why it does not start when the line is held.
    LineHold hold = line_.Take(LineHolder::lhRegisters, [this] { Stop(); });
    if (!hold) return;
    running_ = true;
    // Cleared before the events are processed below, so that a Stop arriving there is kept and not
    // lost.
    stopAsked_ = false;
    // Both toolkits hand the focus of a control they disable to the next
    // enabled one of the tab order: Stop is enabled first, so that it takes
    // the focus of Start. After "Идентификация" comes the poll interval's
    // field, whose text would be selected: it hands its focus to Stop itself.
    widgets_.SetEnabled(rgStopBtn, true);
    widgets_.PassFocus(rgIdentifyBtn, rgStopBtn);
    widgets_.SetEnabled(rgStartBtn, false);
    widgets_.SetEnabled(rgIdentifyBtn, false);
    widgets_.SetText(rgState, "Открываю порт…");
    // Whatever escapes, the window and the line are left as after a session.
    struct Ended {
        // The destructor serves each way out: a failed opening, an exception and the normal end.
        // The flags are cleared and the buttons restored before the line is released, so whoever
        // is told that the line is free finds this window idle.
        RegisterPresenter& self;
        LineHold& hold;
        ~Ended() {
            self.running_ = false;
            self.polling_ = false;
            // Stop last, so that its focus goes to a button.
            self.widgets_.SetEnabled(rgStartBtn, true);
            self.widgets_.SetEnabled(rgIdentifyBtn, true);
            self.widgets_.SetEnabled(rgStopBtn, false);
            hold.Release();
        }
    } ended{*this, hold};
    // Lets the window paint the new state before the port is opened. A click on "Стоп" handled
    // here is seen by the next line, and the port is then not opened at all.
    pump_.ProcessMessages();
    const TransmitResult opened = stopAsked_ ? trAborted : open();
    if (opened != trOk) {
        // The session is ended after a failed opening too, before the reason is shown.
        session_.End();
        widgets_.SetText(rgState,
                         OpenFailureText(opened, settings_.port,
                                         SerialDevicePath(settings_.port, settingsFile_),
                                         master_.LastPortFailure(), ": "));
        return;
    }
    try {
        work();
    } catch (...) {
        // Ends the session while the line is still held, then passes the error on to the guard
        // around the click.
        session_.End();
        throw;
    }
    session_.End();
    ShowStatistics();
}

template <class Action>
void RegisterPresenter::BetweenReads(Action&& action) {
    // During a poll the action waits for the read in flight; a dialog it
    // shows then holds up the poll, never an answer's wait.
    if (polling_) {
        // The action can run after the click that asked for it has returned, so it must own what
        // it uses and not refer to the caller's locals.
        session_.RunBetweenReads(std::forward<Action>(action));
    } else {
        action();
    }
}

// Asks the device in the address field to identify itself. It needs only that field, so wrong
// block fields do not stop it.
void RegisterPresenter::Identify() {
    if (running_) {
        widgets_.SetText(rgState, "Идёт чтение: идентификация — после «Стоп»");
        return;
    }
    if (!line_.IsFree()) {
        widgets_.SetText(rgState,
                         "Линия занята: идентификацию можно начать после окончания "
                         "операции, поиска или монитора");
        return;
    }
    const std::optional<uint8_t> slave = ParseAddress(widgets_.Text(rgSlave));
    if (!slave) {
        widgets_.SetText(rgState, "Адрес устройства — число от 1 до 255");
        return;
    }
    const std::string device = "Устройство " + std::to_string(*slave);
    // Stays empty when the session could not be opened; the state line then gives the reason and
    // no message box follows.
    std::optional<DeviceIdentity> identity;
    RunSession([&] { return session_.BeginIdentification(*slave); },
               [&] {
                   widgets_.SetText(rgState, device + ": идентификация…");
                   identity = session_.Identify();
                   widgets_.SetText(rgState, device + ": " + IdentitySummary(*identity));
               });
    // Shown once the line is free again: a message box waits for the user.
    if (identity && identity->Identified()) {
        std::string text;
        for (const std::string& line : IdentityLines(*identity))
            text += (text.empty() ? "" : "\n") + line;
        widgets_.ShowMessage(text, "Идентификация: " + device);
    }
}

void RegisterPresenter::RefuseWrite(const std::string& why) {
    // During a poll the next read rewrites the state line at once: the
    // refusal stays beside "прочитано", as a write's outcome does.
    if (polling_) writeNote_ = why;
    widgets_.SetText(rgState, why);
}

// Goes through the refusals in order: no row, a read-only table, a block not read or since edited,
// a value that does not fit, a busy line. Only a write that passes them all is put to the user,
// and nothing is sent before the answer is Yes.
void RegisterPresenter::WriteClicked() {
    const int index = SelectedRow();
    if (index < 0) {
        RefuseWrite("Выберите строку таблицы");
        return;
    }
    const RegisterBlock& block = rows_.Block();
    if (block.table == rtInput || block.table == rtDiscrete) {
        RefuseWrite("Эта таблица только для чтения: пишутся регистры хранения и катушки");
        return;
    }
    // The rows are those of the block last read: a write goes to that device
    // and nowhere else, and only once the fields still say so.
    bool fieldsChanged = true;
    // Fields that cannot be parsed leave fieldsChanged true, so they are refused like edited ones.
    // An example: after reading 10 registers from 0, changing the count to 12 requires a new read
    // before any write.
    try {
        const RegisterBlock fields = BlockFromFields();
        fieldsChanged = fields.slave != block.slave || fields.table != block.table ||
                        fields.first != block.first || fields.count != block.count;
    } catch (const std::invalid_argument&) {
    }
    if (!read_ || fieldsChanged) {
        RefuseWrite("Сначала прочитайте блок: нажмите «Старт», затем пишите");
        return;
    }
    const RegisterRow& row = Rows()[static_cast<size_t>(index)];
    const std::string typed = widgets_.Text(rgValue);
    PendingWrite write;
    write.address = row.address;
    write.bits = rows_.Bits();
    write.text = typed;
    // A row without received registers has no current value to show in the question.
    if (!row.raw.empty()) write.current = row.value;
    if (write.bits) {
        const std::string_view bit = TrimTypedBlanks(typed);
        if (bit != "0" && bit != "1") {
            RefuseWrite("Катушка принимает 0 или 1");
            return;
        }
        write.values = {static_cast<uint16_t>(bit == "1" ? 1 : 0)};
    } else {
        // The row's own type, order and register count decide how the typed text is encoded, not
        // what the lists show.
        const EncodedValue encoded = EncodeValue(row.type, row.order, typed, row.registers);
        if (!encoded.ok()) {
            RefuseWrite(encoded.error);
            return;
        }
        // For a text row of 4 registers, the words 0x4142 0x4344 have no zero byte at the end, so
        // a third word of 0 is added and the fourth register is left alone. A last word of 0x4300
        // or 0x0043 already holds the end and gets nothing more.
        write.values = encoded.registers;
        // A text ends at its first NUL: one more word of zeros when its
        // bytes filled the last register and the row has room, nothing of
        // the registers after that.
        if (row.type == ValueType::vtStr && (write.values.back() & 0xFF) != 0 &&
            (write.values.back() >> 8) != 0 &&
            write.values.size() < static_cast<size_t>(row.registers))
            write.values.push_back(0);
    }
    if (running_ && !polling_) {
        // A single read or a write is under way; it ends in a moment.
        widgets_.SetText(rgState, "Идёт обмен: повторите запись после него");
        return;
    }
    // The line is asked about only while idle: during a poll it is this window itself that holds
    // it.
    if (!running_ && !line_.IsFree()) {
        widgets_.SetText(rgState, "Линия занята: запись можно сделать после окончания операции, "
                                  "поиска или монитора");
        return;
    }
    if (polling_) {
        widgets_.SetText(rgState, "Запись будет выполнена после текущего чтения…");
        // `write` is copied into the action, which waits for the read in flight. The question is
        // asked there, between two reads, and a No sends nothing and lets the poll go on.
        BetweenReads([this, write] {
            if (Confirmed(write)) {
                // The read-back inside Write already set the state line through Reading, so the
                // verdict is written over it here and kept in writeNote_ for the readings that
                // follow.
                writeNote_ = Write(write);
                widgets_.SetText(rgState, writeNote_);
            }
        });
        return;
    }
    // Asked before the session starts, so the line is not held while the message box waits for the
    // user.
    if (!Confirmed(write)) return;
    // The read-back is a run of its own, its sample no part of a poll before.
    trend_.StartRun(std::nullopt);
    RunSession([&] { return session_.Begin(rows_.Block()); }, [&] {
        writeNote_ = Write(write);
        widgets_.SetText(rgState, writeNote_);
    });
}

// The question shows the text as typed, and the count and function that the encoded words lead to.
// The function comes from the same WriteFunction that Write uses.
bool RegisterPresenter::Confirmed(const PendingWrite& write) {
    RegisterWriteDescription what;
    what.device = rows_.Block().slave;
    what.table = rows_.Block().table;
    what.first = write.address;
    what.count = write.values.size();
    what.function = WriteFunction(write);
    what.values = {write.text};
    what.current = write.current;
    return widgets_.Confirm(RegisterWriteQuestion(what), kConfirmCaption);
}

uint8_t RegisterPresenter::WriteFunction(const PendingWrite& write) const {
    return WriteFunctionFor(writeFunction_, write.bits, write.values.size());
}

// A failed or absent read-back does not reach Reading: it leaves no gap on the chart, and only the
// statistics are brought up to date.
void RegisterPresenter::ShowReadBack(const std::optional<PollReading>& reading) {
    if (reading && reading->outcome.ok()) {
        Reading(*reading);
    } else {
        ShowStatistics();
    }
}

// Sends the write, reads it back and returns the sentence for the state line. It needs an open
// session: either the one RunSession has just begun or that of the running poll, between two
// reads.
std::string RegisterPresenter::Write(const PendingWrite& write) {
    const uint8_t function = WriteFunction(write);
    const std::string what = std::to_string(write.address) + " = " + write.text;
    RegisterWrite request{write.address, function, write.values, std::nullopt};
    for (const RegisterRow& row : Rows()) {
        // Only a text row passes its order on; for numbers and bits textOrder stays empty.
        if (row.address == write.address && row.type == ValueType::vtStr) request.textOrder = row.order;
    }
    const RegisterWriteResult result = WriteAndReadBack(session_, request);
    // Must come before the verdicts: the sentence for wvDiffers takes the device's value from the
    // rows, which this call fills.
    ShowReadBack(result.readBack);
    switch (result.verdict) {
        case WriteVerdict::wvFailed: {
            std::string failure =
                "Запись " + what + " " + WriteFailureWord(result.outcome) + ": " + result.outcome.text;
            // A write can stop part of the way: with 2 of 4 registers done the sentence ends in
            // "(записано регистров 2 из 4)", so the user knows the device has changed.
            if (result.written > 0)
                failure += " (записано регистров " + std::to_string(result.written) + " из " +
                           std::to_string(write.values.size()) + ")";
            // When the reply shows that another function could serve, the sentence also names the
            // item to pick in the list "Запись".
            if (WriteFunctionInstead(function, result.outcome.reply) != 0) {
                failure += "; " + FunctionRefusedText(function) + ": выберите в списке «Запись» «" +
                           kWriteFunctionTexts[static_cast<int>(WriteFunctionChoice::wfMultiple)] +
                           "»";
            }
            return failure;
        }
        case WriteVerdict::wvNotReadBack:
            return "Записано " + what + ", но не прочитано для проверки: " +
                   result.readBack->outcome.text;
        case WriteVerdict::wvTextGoesOn:
            return "Записано " + what + ", но " + result.textEnd;
        case WriteVerdict::wvDiffers: {
            std::string now;
            for (const RegisterRow& row : Rows())
                if (row.address == write.address) now = row.value;
            // A row whose value is empty is reported only as "другое".
            return "Записано " + what + ", но устройство вернуло " + (now.empty() ? "другое" : now);
        }
        case WriteVerdict::wvTook:
            break;
    }
    return "Записано и прочитано: " + what;
}

// The text is complete before the name is asked for, so the file holds the state at the time of
// the export and not what is read later. An empty path means the user cancelled, and nothing is
// reported.
void RegisterPresenter::SaveCsv(const std::string& title, const std::string& name,
                                const std::string& text) {
    const std::string path = widgets_.AskSaveName(title, name);
    if (path.empty()) return;
    if (!WriteFileAtomically(path, text)) {
        widgets_.ShowMessage("Не удалось записать файл " + path, title);
        return;
    }
    widgets_.SetText(rgState, "Сохранено: " + path);
}

void RegisterPresenter::ExportTable() {
    if (!read_) {
        widgets_.SetText(rgState, "Таблица ещё не прочитана: нажмите «Старт»");
        return;
    }
    SaveCsv("Таблица в CSV", "registers.csv", rows_.Csv());
}

void RegisterPresenter::ExportTrend() {
    // Count is about rows on the chart, not samples: a row that was chosen but not yet read passes
    // this check.
    if (trend_.Count() == 0) {
        widgets_.SetText(rgState, "На графике нет строк: выберите строку и нажмите «В тренд»");
        return;
    }
    SaveCsv("Тренд в CSV", "trend.csv", trend_.ExportCsv());
}
