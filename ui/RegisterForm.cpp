#include "ui/RegisterForm.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

#include "operations/CsvText.h"
#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"
#include "operations/PortHints.h"
#include "operations/TextReadBack.h"
#include "settings/AtomicFile.h"
#include "settings/Blanks.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"
#include "ui/Numbers.h"

namespace {

using K = FormKind;
using std::chrono::milliseconds;

constexpr int kRowHeight = 21;

constexpr FormColumn kColumns[] = {
    {"Адрес", 60, true},    {"Слова (hex)", 150, false}, {"Тип", 80, false},
    {"Значение", 0, true},  {"Изменено", 70, false},     {"Тренд", 50, true},
};
enum Column : int { colAddress, colWords, colType, colValue, colChanged, colTrend };

constexpr FormControlSpec kControls[] = {
    {K::Label, -1, "", "Устройство", {8, 8, 75, kRowHeight}},
    {K::EditableList, rgSlave, "SlaveAddress", "", {85, 8, 60, kRowHeight},
     "Адрес устройства 1..255; найденные сканированием — первыми"},
    {K::Label, -1, "", "Таблица", {155, 8, 55, kRowHeight}},
    {K::DropDownList, rgTable, "RegisterTable", "", {212, 8, 190, kRowHeight}},
    {K::Label, -1, "", "Первый адрес", {410, 8, 94, kRowHeight}},
    {K::Edit, rgFirst, "FirstAddress", "0", {506, 8, 50, kRowHeight},
     "Адрес в протоколе, с нуля (регистр 40001 — адрес 0)"},
    {K::Label, -1, "", "Количество", {564, 8, 72, kRowHeight}},
    {K::Edit, rgCount, "RegisterCount", "10", {638, 8, 45, kRowHeight},
     "До 125 регистров или 2000 битов за запрос"},
    {K::DefaultButton, rgStartBtn, "RegistersStartBtn", "Старт", {737, 6, 75, 25}},
    {K::Button, rgStopBtn, "RegistersStopBtn", "Стоп", {817, 6, 75, 25}},
    {K::Button, rgIdentifyBtn, "IdentifyBtn", "Идентификация", {737, 34, 155, 25},
     "Кто это устройство: функция 43/14 (производитель, код изделия, версия), без неё — "
     "функция 17"},

    {K::Label, -1, "", "Опрос", {8, 36, 75, kRowHeight}},
    {K::EditableList, rgInterval, "PollInterval", "", {85, 36, 117, kRowHeight},
     "«однократно» или период опроса от 0,1 до 60 с"},
    {K::Label, -1, "", "Запись", {212, 36, 55, kRowHeight}},
    {K::DropDownList, rgWriteFunction, "WriteFunction", "", {269, 36, 285, kRowHeight}},

    {K::Table, rgRows, "RegisterRows", "", {8, 64, 600, 330}, "", kColumns},

    {K::Heading, -1, "", "Выбранная строка", {616, 64, 276, 18}},
    {K::Label, -1, "", "Тип", {616, 88, 70, kRowHeight}},
    {K::DropDownList, rgType, "ValueType", "", {690, 88, 100, kRowHeight}},
    {K::Label, -1, "", "Порядок", {616, 114, 70, kRowHeight}},
    {K::DropDownList, rgOrder, "WordOrder", "", {690, 114, 100, kRowHeight},
     "Порядок байтов: ABCD — как в протоколе, CDAB — слова наоборот, BADC — байты "
     "наоборот, DCBA — всё наоборот"},
    {K::Label, -1, "", "Значение", {616, 148, 70, kRowHeight}},
    // Enter after a typed value writes it (after the confirmation), not a
    // new read over it.
    {K::Edit, rgValue, "ValueEdit", "", {690, 148, 202, kRowHeight}, "", {}, rgWriteBtn},
    {K::Button, rgWriteBtn, "WriteBtn", "Записать", {690, 174, 100, 25}},
    {K::Button, rgTrendBtn, "TrendBtn", "В тренд / убрать", {690, 216, 130, 25},
     "До четырёх строк на графике за последние 10 минут"},
    {K::Button, rgExportTableBtn, "ExportTableBtn", "Таблица в CSV…", {616, 369, 135, 25}},
    {K::Button, rgExportTrendBtn, "ExportTrendBtn", "Тренд в CSV…", {757, 369, 135, 25}},

    {K::Chart, rgChart, "TrendChart", "", {8, 400, 884, 170}},
    {K::Text, rgState, "RegistersState", "", {8, 576, 884, 34}},
    {K::StatusLine, rgStatistics, "RegistersStatistics", "", {0, 614, 900, 22}},
};

constexpr int kTabOrder[] = {rgSlave,         rgTable,   rgFirst,  rgCount,    rgStartBtn,
                             rgStopBtn,       rgIdentifyBtn, rgInterval, rgWriteFunction, rgRows,
                             rgType,          rgOrder,   rgValue,  rgWriteBtn, rgTrendBtn,
                             rgExportTableBtn, rgExportTrendBtn};

constexpr FormSpec kForm = {"RegistersFrm", "Регистры устройства", 900, 636,
                            kControls,      kTabOrder,             false};

// The tables in the list's order.
constexpr RegisterTable kTables[] = {rtHolding, rtInput, rtCoils, rtDiscrete};
constexpr const char* kTableTexts[] = {"Регистры хранения (03)", "Входные регистры (04)",
                                       "Катушки (01)", "Дискретные входы (02)"};

constexpr const char* kOnce = "однократно";
constexpr const char* kIntervalTexts[] = {kOnce,  "0,1 с", "0,2 с", "0,5 с", "1 с",
                                          "2 с",  "5 с",   "10 с",  "30 с",  "60 с"};

constexpr const char* kWriteTexts[] = {"06 для одного регистра, 16 для нескольких",
                                       "всегда 06 (по одному регистру)", "всегда 16"};

constexpr const char* kSection = "registers";
constexpr const char* kWriteKey = "write_function";

Rect ChartArea() {
    for (const FormControlSpec& c : kControls) {
        // Room at the left for the values, at the top for the labels, at
        // the bottom for the time.
        if (c.id == rgChart) return {60, 20, c.bounds.width - 68, c.bounds.height - 38};
    }
    return {};
}

std::string HexWords(std::span<const uint16_t> words, bool bits) {
    if (bits) return words.empty() ? "" : std::to_string(words[0]);
    std::string text;
    for (const uint16_t word : words) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(word));
        text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
}

// The local time of `at`: "13:45:01", or with `date` "2026-12-17 13:45:01".
std::string ClockText(std::chrono::system_clock::time_point at, bool date = false) {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    // One thread: the shared result of localtime is safe here.
    const std::tm* local = std::localtime(&t);
    char text[32] = "";
    if (local) std::strftime(text, sizeof text, date ? "%Y-%m-%d %H:%M:%S" : "%H:%M:%S", local);
    return text;
}

// A decimal number with '.' whatever the locale ("21.5", "-1e-3", "inf");
// NaN for none.
double DecimalOf(const std::string& text) {
    double value = std::nan("");
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    std::from_chars(begin, end, value);
    return value;
}

// The number a value's text stands for, for the trend; NaN for none.
double NumberOf(ValueType type, const std::string& text) {
    if (text.empty()) return std::nan("");
    switch (type) {
        case ValueType::vtStr:
            return std::nan("");
        case ValueType::vtHex:
            return static_cast<double>(std::strtoul(text.c_str(), nullptr, 16));
        case ValueType::vtBin: {
            std::string digits;
            for (const char c : text)
                if (c == '0' || c == '1') digits += c;
            return static_cast<double>(std::strtoul(digits.c_str(), nullptr, 2));
        }
        default:
            return DecimalOf(text);
    }
}

// The longest two reads of a poll every `interval` lie apart while the
// device answers: the interval, or a read whose every try takes the line's
// pause and the whole time-out and is answered only at the last.
TrendSeries::Clock::duration ReadSpacing(milliseconds interval, const LinkSettings& s) {
    const milliseconds perTry{std::max(s.gap, 0) + std::max(s.timeout, 0)};
    return std::max<TrendSeries::Clock::duration>(interval, (1 + std::max(s.retries, 0)) * perTry);
}

// Holds a flag up while it lives.
class Quiet {
public:
    explicit Quiet(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~Quiet() { flag_ = before_; }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    bool& flag_;
    bool before_;
};

}  // namespace

const FormSpec& RegisterFormSpec() { return kForm; }

std::vector<int> FoundDevices(const DeviceOperations& operations) {
    std::vector<int> found;
    if (!operations.LastScan()) return found;
    for (const ScanEntry& entry : operations.LastScan()->entries) {
        if (entry.numberStatus == msOk) found.push_back(entry.address);
    }
    return found;
}

WriteFunctionChoice LoadWriteFunctionChoice(const std::string& settingsFile) {
    const std::optional<std::string> stored = GetProfileString(kSection, kWriteKey, settingsFile);
    if (stored == "6" || stored == "06") return WriteFunctionChoice::wfSingle;
    if (stored == "16") return WriteFunctionChoice::wfMultiple;
    return WriteFunctionChoice::wfAuto;
}

bool SaveWriteFunctionChoice(WriteFunctionChoice choice, const std::string& settingsFile) {
    const char* value = choice == WriteFunctionChoice::wfSingle     ? "6"
                        : choice == WriteFunctionChoice::wfMultiple ? "16"
                                                                    : "auto";
    return WriteProfileString(kSection, kWriteKey, value, settingsFile);
}

std::optional<milliseconds> ParsePollInterval(const std::string& typed) {
    std::string text(TrimTypedBlanks(typed));
    if (text.empty() || text == kOnce) return std::nullopt;
    static const std::string kSeconds = "с";
    if (text.size() >= kSeconds.size() &&
        text.compare(text.size() - kSeconds.size(), kSeconds.size(), kSeconds) == 0) {
        text.erase(text.size() - kSeconds.size());
    } else if (!text.empty() && text.back() == 's') {
        text.pop_back();
    }
    text = std::string(TrimTypedBlanks(text));
    std::replace(text.begin(), text.end(), ',', '.');
    const std::string bad = "Период опроса «" + typed + "»: нужно «однократно» или от 0,1 до 60 с";
    const bool digits = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
                        std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
    if (!digits) throw std::invalid_argument(bad);
    const double seconds = DecimalOf(text);
    const auto ms = milliseconds(std::llround(seconds * 1000));
    if (ms < kMinPollInterval || ms > kMaxPollInterval) throw std::invalid_argument(bad);
    return ms;
}

RegisterPresenter::RegisterPresenter(FormWidgets& widgets, MainView& mainView,
                                     ModbusMaster& master, OperationJournal& journal,
                                     const LinkSettings& settings, std::string settingsFile,
                                     std::function<bool()> lineBusy,
                                     std::function<std::vector<int>()> foundDevices)
    : widgets_(widgets),
      mainView_(mainView),
      master_(master),
      settings_(settings),
      settingsFile_(std::move(settingsFile)),
      lineBusy_(std::move(lineBusy)),
      foundDevices_(std::move(foundDevices)),
      session_(master, journal, mainView, settings, settingsFile_) {
    Quiet quiet(quiet_);
    for (const char* text : kTableTexts) widgets_.AddItem(rgTable, text, false);
    widgets_.SetCurrentIndex(rgTable, 0);
    for (const char* text : kIntervalTexts) widgets_.AddItem(rgInterval, text, false);
    widgets_.SetCurrentIndex(rgInterval, 0);
    for (const char* text : kWriteTexts) widgets_.AddItem(rgWriteFunction, text, false);
    for (const ValueType type : kValueTypes) widgets_.AddItem(rgType, ValueTypeName(type), false);
    for (const WordOrder order : kWordOrders)
        widgets_.AddItem(rgOrder, WordOrderName(order), false);
    widgets_.SetCurrentIndex(rgType, 0);
    widgets_.SetCurrentIndex(rgOrder, 0);
    widgets_.SetEnabled(rgStopBtn, false);
    session_.SetNoticeHandler([this](const std::string& text) { widgets_.SetText(rgState, text); });
    block_.count = 10;
    RebuildRows();
    ShowRows();
}

void RegisterPresenter::Open() {
    Quiet quiet(quiet_);
    writeFunction_ = LoadWriteFunctionChoice(settingsFile_);
    widgets_.SetCurrentIndex(rgWriteFunction, static_cast<int>(writeFunction_));
    if (!running_) {
        // The devices the last scan found first, then every address.
        const std::string typed = widgets_.Text(rgSlave);
        widgets_.ClearItems(rgSlave);
        std::vector<int> found = foundDevices_ ? foundDevices_() : std::vector<int>{};
        for (const int address : found) widgets_.AddItem(rgSlave, std::to_string(address), true);
        for (int address = 1; address <= 255; ++address)
            widgets_.AddItem(rgSlave, std::to_string(address), false);
        // What the user typed or chose stays; at first the first device found.
        if (typed.empty()) {
            widgets_.SetCurrentIndex(rgSlave, 0);
        } else {
            widgets_.SetText(rgSlave, typed);
        }
    }
    widgets_.ShowForm();
}

void RegisterPresenter::Clicked(int id) {
    try {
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
    } catch (const std::exception& error) {
        widgets_.ShowErrorReport(error.what());
    } catch (...) {
        widgets_.ShowErrorReport({});
    }
}

void RegisterPresenter::Changed(int id) {
    if (quiet_) return;
    try {
        if (id == rgRows) ShowSelection();
        if (id == rgType || id == rgOrder) ApplyFormat();
        if (id == rgWriteFunction) {
            const int index = widgets_.CurrentIndex(rgWriteFunction);
            if (index < 0 || index == static_cast<int>(writeFunction_)) return;
            writeFunction_ = static_cast<WriteFunctionChoice>(index);
            if (!SaveWriteFunctionChoice(writeFunction_, settingsFile_))
                widgets_.SetText(rgState, "Не удалось сохранить выбор функции записи в " +
                                              settingsFile_);
        }
    } catch (const std::exception& error) {
        widgets_.ShowErrorReport(error.what());
    }
}

bool RegisterPresenter::CloseRequested() {
    Stop();
    return true;
}

void RegisterPresenter::Stop() {
    if (!running_) return;
    stopAsked_ = true;
    master_.SetStopRequested(true);
}

RegisterBlock RegisterPresenter::BlockFromFields() const {
    RegisterBlock block;
    const std::optional<uint8_t> slave = ParseAddress(widgets_.Text(rgSlave));
    if (!slave) throw std::invalid_argument("Адрес устройства — число от 1 до 255");
    block.slave = *slave;
    const int table = widgets_.CurrentIndex(rgTable);
    block.table = kTables[table >= 0 && table < 4 ? table : 0];
    const int32_t limit = IsBitTable(block.table) ? kMaxReadBits : kMaxReadRegisters;
    int32_t first = 0;
    int32_t count = 0;
    try {
        first = StrToInt(widgets_.Text(rgFirst));
    } catch (const ConvertError&) {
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
    if (first + count - 1 > 65535)
        throw std::invalid_argument("Блок выходит за адрес 65535");
    block.first = static_cast<uint16_t>(first);
    block.count = static_cast<uint16_t>(count);
    return block;
}

void RegisterPresenter::RebuildRows() {
    std::vector<RegisterRow> rows;
    const bool bits = IsBitTable(block_.table);
    const int end = block_.first + block_.count;
    for (int address = block_.first; address < end;) {
        RegisterRow row;
        row.address = static_cast<uint16_t>(address);
        if (!bits) {
            const auto format = formats_.find(row.address);
            if (format != formats_.end()) {
                row.type = format->second.first;
                row.order = format->second.second;
            }
            const int wanted = row.type == ValueType::vtStr ? end - address : RegistersOf(row.type);
            if (wanted > end - address) {
                // The value would run past the block: shown as u16 until the
                // block covers it.
                row.type = ValueType::vtU16;
                row.order = WordOrder::woABCD;
            }
            row.registers = row.type == ValueType::vtStr ? end - address : RegistersOf(row.type);
        }
        // The last values of the words the row still covers are kept.
        for (const RegisterRow& old : rows_) {
            if (old.address == row.address && old.registers == row.registers &&
                old.type == row.type && old.order == row.order) {
                row.raw = old.raw;
                row.value = old.value;
                row.changed = old.changed;
            }
        }
        address += row.registers;
        rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
}

void RegisterPresenter::ShowRows() {
    Quiet quiet(quiet_);
    const int selected = SelectedRow();
    widgets_.ClearItems(rgRows);
    for (size_t i = 0; i < rows_.size(); ++i) {
        widgets_.AddRow(rgRows, {"", "", "", "", "", ""});
        ShowRow(i);
    }
    if (selected >= 0 && selected < static_cast<int>(rows_.size()))
        widgets_.SetCurrentIndex(rgRows, selected);
}

void RegisterPresenter::ShowRow(size_t index) {
    const RegisterRow& row = rows_[index];
    const bool bits = IsBitTable(block_.table);
    const int i = static_cast<int>(index);
    const std::string type =
        bits ? "бит"
             : std::string(ValueTypeName(row.type)) +
                   (row.registers > 1 && row.type != ValueType::vtStr
                        ? std::string(" ") + WordOrderName(row.order)
                        : "");
    const int place = trend_.Place(row.address);
    const std::string trendText = place > 0 ? std::to_string(place) : "";
    widgets_.SetCell(rgRows, i, colAddress, std::to_string(row.address));
    widgets_.SetCell(rgRows, i, colWords, HexWords(row.raw, bits));
    widgets_.SetCell(rgRows, i, colType, type);
    widgets_.SetCell(rgRows, i, colValue, row.value);
    widgets_.SetCell(rgRows, i, colChanged, row.changed ? ClockText(*row.changed) : "");
    widgets_.SetCell(rgRows, i, colTrend, trendText);
}

int RegisterPresenter::SelectedRow() const {
    const int index = widgets_.CurrentIndex(rgRows);
    return index >= 0 && index < static_cast<int>(rows_.size()) ? index : -1;
}

void RegisterPresenter::ShowSelection() {
    const int index = SelectedRow();
    if (index < 0) return;
    Quiet quiet(quiet_);
    const RegisterRow& row = rows_[static_cast<size_t>(index)];
    const auto type = std::find(std::begin(kValueTypes), std::end(kValueTypes), row.type);
    const auto order = std::find(std::begin(kWordOrders), std::end(kWordOrders), row.order);
    widgets_.SetCurrentIndex(rgType, static_cast<int>(type - std::begin(kValueTypes)));
    widgets_.SetCurrentIndex(rgOrder, static_cast<int>(order - std::begin(kWordOrders)));
    widgets_.SetText(rgValue, row.value);
}

void RegisterPresenter::ApplyFormat() {
    const int index = SelectedRow();
    if (index < 0 || IsBitTable(block_.table)) return;
    const int type = widgets_.CurrentIndex(rgType);
    const int order = widgets_.CurrentIndex(rgOrder);
    if (type < 0 || order < 0) return;
    RegisterRow& row = rows_[static_cast<size_t>(index)];
    const ValueType newType = kValueTypes[type];
    const WordOrder newOrder = kWordOrders[order];
    if (newType == row.type && newOrder == row.order) return;
    const uint16_t address = row.address;
    const int end = block_.first + block_.count;
    const int wanted = newType == ValueType::vtStr ? 1 : RegistersOf(newType);
    if (address + wanted > end) {
        widgets_.SetText(rgState, std::string(ValueTypeName(newType)) + " по адресу " +
                                      std::to_string(address) + " выходит за конец блока");
        ShowSelection();
        return;
    }
    formats_[address] = {newType, newOrder};
    // A value now spanning the registers after it takes their rows: their
    // own types are dropped.
    const int span = newType == ValueType::vtStr ? end - address : wanted;
    for (int covered = address + 1; covered < address + span; ++covered)
        formats_.erase(static_cast<uint16_t>(covered));
    // The registers read last decode at once in the new type; a row changed
    // when the last of the words it now covers did.
    std::vector<uint16_t> words;
    std::map<uint16_t, std::chrono::system_clock::time_point> changed;
    for (const RegisterRow& r : rows_) {
        words.insert(words.end(), r.raw.begin(), r.raw.end());
        if (r.changed) changed[r.address] = *r.changed;
    }
    const bool whole = words.size() == block_.count;
    RebuildRows();
    if (whole) {
        size_t at = 0;
        for (RegisterRow& r : rows_) {
            const auto from = words.begin() + static_cast<std::ptrdiff_t>(at);
            r.raw.assign(from, from + r.registers);
            r.value = DecodeValue(r.type, r.order, r.raw).value_or("");
            for (auto c = changed.lower_bound(r.address);
                 c != changed.end() && c->first < r.address + r.registers; ++c)
                r.changed = r.changed ? std::max(*r.changed, c->second) : c->second;
            at += static_cast<size_t>(r.registers);
        }
    }
    FitTrendToRows();
    ShowRows();
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].address == address) widgets_.SetCurrentIndex(rgRows, static_cast<int>(i));
    }
    ShowSelection();
    DrawTrend();
}

std::string RegisterPresenter::TrendLabel(const RegisterRow& row) const {
    return "адрес " + std::to_string(row.address) + " (" +
           (IsBitTable(block_.table) ? std::string("бит") : std::string(ValueTypeName(row.type))) +
           ")";
}

void RegisterPresenter::FitTrendToRows() {
    for (const int key : trend_.Keys()) {
        const auto row = std::find_if(rows_.begin(), rows_.end(),
                                      [key](const RegisterRow& r) { return r.address == key; });
        if (row == rows_.end() || row->type == ValueType::vtStr) {
            trend_.Deselect(key);
        } else if (trend_.Label(key) != TrendLabel(*row)) {
            // Read as another type now: the samples of the old one would
            // mislead beside the new ones.
            trend_.Deselect(key);
            trend_.Select(key, TrendLabel(*row));
        }
    }
}

void RegisterPresenter::ShowFormatLists() {
    const bool registers = !IsBitTable(block_.table);
    widgets_.SetEnabled(rgType, registers);
    widgets_.SetEnabled(rgOrder, registers);
}

void RegisterPresenter::ToggleTrend() {
    const int index = SelectedRow();
    if (index < 0) {
        widgets_.SetText(rgState, "Выберите строку таблицы");
        return;
    }
    const RegisterRow& row = rows_[static_cast<size_t>(index)];
    if (trend_.Selected(row.address)) {
        trend_.Deselect(row.address);
    } else if (row.type == ValueType::vtStr) {
        widgets_.SetText(rgState, "Текст нельзя вывести на график");
        return;
    } else if (!trend_.Select(row.address, TrendLabel(row))) {
        widgets_.SetText(rgState, "На графике уже четыре строки: уберите одну");
        return;
    }
    for (size_t i = 0; i < rows_.size(); ++i) ShowRow(i);
    DrawTrend();
}

void RegisterPresenter::DrawTrend() {
    widgets_.DrawChart(rgChart, trend_.Plot(TrendSeries::Clock::now(), ChartArea()));
}

void RegisterPresenter::ShowStatistics() {
    std::string text;
    for (const std::string& line : StatisticsLines(session_.Statistics()))
        text += (text.empty() ? "" : "; ") + line;
    widgets_.SetText(rgStatistics, text);
}

void RegisterPresenter::Reading(const PollReading& reading) {
    const TrendSeries::Clock::time_point sent = reading.steadyAt;
    if (reading.outcome.ok()) {
        size_t at = 0;
        for (size_t i = 0; i < rows_.size(); ++i) {
            RegisterRow& row = rows_[i];
            if (at + static_cast<size_t>(row.registers) > reading.values.size()) break;
            const auto from = reading.values.begin() + static_cast<std::ptrdiff_t>(at);
            std::vector<uint16_t> raw(from, from + row.registers);
            at += static_cast<size_t>(row.registers);
            std::string value = IsBitTable(block_.table)
                                    ? std::to_string(raw[0] ? 1 : 0)
                                    : DecodeValue(row.type, row.order, raw).value_or("");
            // The first read sets the values; only a later one changes them.
            if (!row.raw.empty() && raw != row.raw) row.changed = reading.at;
            if (row.raw.empty()) row.changed = reading.at;
            row.raw = std::move(raw);
            row.value = std::move(value);
            trend_.Add(row.address, sent, reading.at,
                       IsBitTable(block_.table) ? row.raw[0] : NumberOf(row.type, row.value));
            ShowRow(i);
        }
        read_ = true;
        widgets_.SetText(rgState, (polling_ ? ClockText(reading.at) + "  " : std::string()) +
                                      "прочитано" +
                                      (writeNote_.empty() ? "" : "; " + writeNote_));
    } else {
        for (const RegisterRow& row : rows_)
            trend_.Add(row.address, sent, reading.at, std::nan(""));
        widgets_.SetText(rgState, ClockText(reading.at) + "  " + reading.outcome.text);
    }
    ShowStatistics();
    DrawTrend();
}

void RegisterPresenter::Start() {
    widgets_.ShowForm();
    if (running_) return;
    if (lineBusy_ && lineBusy_()) {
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
    if (block.slave != block_.slave || block.table != block_.table) {
        // Another device or table: nothing of the old one applies.
        formats_.clear();
        rows_.clear();
        trend_ = TrendSeries();
    }
    block_ = block;
    read_ = false;
    writeNote_.clear();
    RebuildRows();
    FitTrendToRows();
    ShowRows();
    DrawTrend();
    ShowFormatLists();
    trend_.StartRun(interval ? std::optional(ReadSpacing(*interval, settings_)) : std::nullopt);

    RunSession([&] { return session_.Begin(block_); }, [&] {
        if (!interval) {
            const PollReading reading = session_.ReadOnce();
            if (reading.outcome.reply.status == msAborted) {
                widgets_.SetText(rgState, reading.outcome.text);
            } else {
                Reading(reading);
            }
            return;
        }
        polling_ = true;
        session_.Poll(*interval, std::nullopt,
                      [this](const PollReading& reading) { Reading(reading); });
        polling_ = false;
    });
}

template <class Opener, class Work>
void RegisterPresenter::RunSession(Opener&& open, Work&& work) {
    running_ = true;
    stopAsked_ = false;
    widgets_.SetEnabled(rgStartBtn, false);
    widgets_.SetEnabled(rgIdentifyBtn, false);
    widgets_.SetEnabled(rgStopBtn, true);
    widgets_.SetText(rgState, "Открываю порт…");
    // Whatever escapes, the window and the line are left as after a session.
    struct Ended {
        RegisterPresenter& self;
        ~Ended() {
            self.running_ = false;
            self.polling_ = false;
            self.widgets_.SetEnabled(rgStartBtn, true);
            self.widgets_.SetEnabled(rgIdentifyBtn, true);
            self.widgets_.SetEnabled(rgStopBtn, false);
            if (self.finished_) self.finished_();
        }
    } ended{*this};
    // Nothing else may use the line meanwhile.
    ButtonsLock lock(mainView_);
    mainView_.ProcessMessages();
    const TransmitResult opened = stopAsked_ ? trAborted : open();
    if (opened != trOk) {
        session_.End();
        widgets_.SetText(rgState, OpenFailureText(opened));
        return;
    }
    try {
        work();
    } catch (...) {
        session_.End();
        throw;
    }
    session_.End();
    ShowStatistics();
}

std::string RegisterPresenter::OpenFailureText(TransmitResult opened) const {
    if (opened == trAborted) return ModbusStatusText(msAborted);
    const std::string device = SerialDevicePath(settings_.port, settingsFile_);
    return std::string(ModbusStatusText(msIoError)) + ": " +
           PortFailureSentence(settings_.port, device, master_.LastPortFailure());
}

template <class Action>
void RegisterPresenter::BetweenReads(Action&& action) {
    // During a poll the action waits for the read in flight; a dialog it
    // shows then holds up the poll, never an answer's wait.
    if (polling_) {
        session_.RunBetweenReads(std::forward<Action>(action));
    } else {
        action();
    }
}

void RegisterPresenter::Identify() {
    if (running_) {
        widgets_.SetText(rgState, "Идёт чтение: идентификация — после «Стоп»");
        return;
    }
    if (lineBusy_ && lineBusy_()) {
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

void RegisterPresenter::WriteClicked() {
    const int index = SelectedRow();
    if (index < 0) {
        RefuseWrite("Выберите строку таблицы");
        return;
    }
    if (block_.table == rtInput || block_.table == rtDiscrete) {
        RefuseWrite("Эта таблица только для чтения: пишутся регистры хранения и катушки");
        return;
    }
    // The rows are those of the block last read: a write goes to that device
    // and nowhere else, and only once the fields still say so.
    bool fieldsChanged = true;
    try {
        const RegisterBlock fields = BlockFromFields();
        fieldsChanged = fields.slave != block_.slave || fields.table != block_.table ||
                        fields.first != block_.first || fields.count != block_.count;
    } catch (const std::invalid_argument&) {
    }
    if (!read_ || fieldsChanged) {
        RefuseWrite("Сначала прочитайте блок: нажмите «Старт», затем пишите");
        return;
    }
    const RegisterRow& row = rows_[static_cast<size_t>(index)];
    const std::string typed = widgets_.Text(rgValue);
    PendingWrite write;
    write.address = row.address;
    write.bits = IsBitTable(block_.table);
    write.text = typed;
    if (write.bits) {
        const std::string_view bit = TrimTypedBlanks(typed);
        if (bit != "0" && bit != "1") {
            RefuseWrite("Катушка принимает 0 или 1");
            return;
        }
        write.values = {static_cast<uint16_t>(bit == "1" ? 1 : 0)};
    } else {
        const EncodedValue encoded = EncodeValue(row.type, row.order, typed, row.registers);
        if (!encoded.ok()) {
            RefuseWrite(encoded.error);
            return;
        }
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
    if (!running_ && lineBusy_ && lineBusy_()) {
        widgets_.SetText(rgState, "Линия занята: запись можно сделать после окончания операции, "
                                  "поиска или монитора");
        return;
    }
    if (polling_) {
        widgets_.SetText(rgState, "Запись будет выполнена после текущего чтения…");
        BetweenReads([this, write] {
            if (Confirmed(write)) {
                writeNote_ = Write(write);
                widgets_.SetText(rgState, writeNote_);
            }
        });
        return;
    }
    if (!Confirmed(write)) return;
    // The read-back is a run of its own, its sample no part of a poll before.
    trend_.StartRun(std::nullopt);
    RunSession([&] { return session_.Begin(block_); }, [&] {
        writeNote_ = Write(write);
        widgets_.SetText(rgState, writeNote_);
    });
}

bool RegisterPresenter::Confirmed(const PendingWrite& write) {
    const size_t count = write.values.size();
    const uint8_t function = WriteFunction(write);
    std::string caption = "Запись: устройство " + std::to_string(block_.slave) + ", адрес " +
                          std::to_string(write.address);
    if (count > 1) caption += ".." + std::to_string(write.address + count - 1);
    caption += ", функция " + std::to_string(function) + ", значение " + write.text;
    return widgets_.Confirm(kConfirmText, caption);
}

uint8_t RegisterPresenter::WriteFunction(const PendingWrite& write) const {
    const bool single = writeFunction_ == WriteFunctionChoice::wfSingle ||
                        (writeFunction_ == WriteFunctionChoice::wfAuto && write.values.size() == 1);
    if (write.bits) return single ? 5 : 15;
    return single ? 6 : 16;
}

std::string RegisterPresenter::Write(const PendingWrite& write) {
    const size_t count = write.values.size();
    const uint8_t function = WriteFunction(write);
    const std::string what = std::to_string(write.address) + " = " + write.text;
    RegisterOutcome outcome;
    size_t written = 0;
    if (function == 5 || function == 6) {
        // One request per register (coil).
        for (; written < count; ++written) {
            const uint16_t one[] = {write.values[written]};
            outcome = session_.Write(function, static_cast<uint16_t>(write.address + written), one);
            if (!outcome.ok()) break;
        }
    } else {
        outcome = session_.Write(function, write.address, write.values);
        if (outcome.ok()) written = count;
    }
    std::string failure;
    if (!outcome.ok()) {
        failure = "Запись " + what + " " + WriteFailureWord(outcome) + ": " + outcome.text;
        if (written > 0)
            failure += " (записано регистров " + std::to_string(written) + " из " +
                       std::to_string(count) + ")";
        if (WriteFunctionInstead(function, outcome.reply) != 0) {
            failure += "; " + FunctionRefusedText(function) + ": выберите в списке «Запись» «" +
                       kWriteTexts[static_cast<int>(WriteFunctionChoice::wfMultiple)] + "»";
        }
        // Nothing went out, or Stop: there is nothing to read back.
        if (outcome.reply.status == msAborted) return failure;
    }

    // Read back whatever was sent: a device may have taken what it did not
    // confirm, or half of a value.
    const PollReading back = session_.ReadOnce();
    if (!back.outcome.ok()) {
        ShowStatistics();
        if (!failure.empty()) return failure;
        return "Записано " + what + ", но не прочитано для проверки: " + back.outcome.text;
    }
    Reading(back);
    if (!failure.empty()) return failure;
    const size_t offset = static_cast<size_t>(write.address - block_.first);
    const bool took = back.values.size() >= offset + count &&
                      std::equal(write.values.begin(), write.values.end(),
                                 back.values.begin() + static_cast<std::ptrdiff_t>(offset));
    if (took) {
        // A text that filled its row to the end of the block may go on in
        // the registers after it.
        for (const RegisterRow& row : rows_) {
            if (row.address != write.address || row.type != ValueType::vtStr) continue;
            const std::string note =
                TextEndNote(ReadTextEnd(session_, write.address, write.values, row.order));
            ShowStatistics();
            if (!note.empty()) return "Записано " + what + ", но " + note;
        }
        return "Записано и прочитано: " + what;
    }
    std::string now;
    for (const RegisterRow& row : rows_)
        if (row.address == write.address) now = row.value;
    return "Записано " + what + ", но устройство вернуло " + (now.empty() ? "другое" : now);
}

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
    std::string text = "slave,table,address,words,type,order,value,changed\n";
    const bool bits = IsBitTable(block_.table);
    for (const RegisterRow& row : rows_) {
        std::string changed;
        if (row.changed) changed = ClockText(*row.changed, true);
        text += std::to_string(block_.slave) + "," + RegisterTableName(block_.table) + "," +
                std::to_string(row.address) + "," + CsvField(HexWords(row.raw, bits)) + "," +
                (bits ? "bit" : ValueTypeName(row.type)) + "," +
                (bits ? "" : WordOrderName(row.order)) + "," + CsvField(row.value) + "," +
                changed + "\n";
    }
    SaveCsv("Таблица в CSV", "registers.csv", text);
}

void RegisterPresenter::ExportTrend() {
    if (trend_.Count() == 0) {
        widgets_.SetText(rgState, "На графике нет строк: выберите строку и нажмите «В тренд»");
        return;
    }
    SaveCsv("Тренд в CSV", "trend.csv", trend_.ExportCsv());
}
