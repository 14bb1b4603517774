// The line-settings search ("Поиск настроек линии") and its pieces.
#include "operations/LineSearch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"
#include "settings/IniFile.h"

namespace {

constexpr const char* kTag = "LineSearch";
constexpr uint8_t kReadFunction = 0x03;

// The combinations met most in the field, most common first: 8N1 at the
// usual rates, the 8E1 that the Modbus serial line recommends, two stop bits
// without parity as that recommendation's alternative, then the slow and the
// odd ones.
constexpr LineCombination kCommon[] = {
    {9600, kParityNone, kOneStopBit},   {19200, kParityNone, kOneStopBit},
    {9600, kParityEven, kOneStopBit},   {115200, kParityNone, kOneStopBit},
    {19200, kParityEven, kOneStopBit},  {38400, kParityNone, kOneStopBit},
    {57600, kParityNone, kOneStopBit},  {9600, kParityNone, kTwoStopBits},
    {19200, kParityNone, kTwoStopBits}, {4800, kParityNone, kOneStopBit},
    {2400, kParityNone, kOneStopBit},   {1200, kParityNone, kOneStopBit},
    {38400, kParityEven, kOneStopBit},  {57600, kParityEven, kOneStopBit},
    {115200, kParityEven, kOneStopBit}, {9600, kParityOdd, kOneStopBit},
    {19200, kParityOdd, kOneStopBit},
};
// The rest goes rate by rate in this order, and each rate's formats in these.
constexpr int32_t kRatePreference[] = {9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200};
constexpr int32_t kParityPreference[] = {kParityNone, kParityEven, kParityOdd};
constexpr int32_t kStopPreference[] = {kOneStopBit, kTwoStopBits};

template <class List, class Value>
bool Holds(const List& list, const Value& value) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

std::string AddressList(const std::vector<int>& addresses) {
    std::string text = addresses.size() == 1 ? "адрес " : "адреса ";
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(addresses[i]);
    }
    return text;
}

std::string Duration(int seconds) {
    if (seconds < 60) return std::to_string(seconds) + " с";
    char text[32];
    std::snprintf(text, sizeof text, "%d мин %02d с", seconds / 60, seconds % 60);
    return text;
}

bool UsableOptions(const LineSearchOptions& o) {
    const auto positive = [](int32_t v) { return v > 0; };
    return o.first >= 1 && o.last <= 255 && o.first <= o.last && o.timeoutMs > 0 &&
           !o.rates.empty() && std::all_of(o.rates.begin(), o.rates.end(), positive);
}

// The answer to one number request, as the search judges it.
enum class Probe { Valid, Damaged, Echo, Silent, Refused, PortFailed, Stopped };

Probe ProbeOf(TransmitResult result) {
    switch (result) {
        case trOk:
            return Probe::Valid;
        case trTooShort:
        case trCrcMismatch:
        case trSlaveMismatch:
        case trDataTooLong:
        // An echo that is missing or differs is bytes on the line too.
        case trEchoFailed:
            return Probe::Damaged;
        case trNoAnswer:
            return Probe::Silent;
        case trConfigFailed:
        case trTimeoutsFailed:
            return Probe::Refused;
        case trAborted:
            return Probe::Stopped;
        case trOpenFailed:
        case trWriteFailed:
        case trReadFailed:
            break;
    }
    return Probe::PortFailed;
}

}  // namespace

std::string CombinationText(const LineCombination& c, int32_t bytesize) {
    const char* parity = c.parity == kParityNone   ? "N"
                         : c.parity == kParityOdd  ? "O"
                         : c.parity == kParityEven ? "E"
                                                   : "?";
    const char* stop = c.stopbit == kTwoStopBits ? "2" : c.stopbit == 1 ? "1.5" : "1";
    return std::to_string(c.baudrate) + " " + std::to_string(bytesize) + parity + stop;
}

std::pair<int, int> StoredSearchRange(const std::string& settingsFile) {
    const int32_t start = GetProfileInt("scan", "start", 0, settingsFile);
    const int32_t end = GetProfileInt("scan", "end", 0, settingsFile);
    if (start >= 1 && end <= 255 && start <= end) return {start, end};
    return {kSearchFirstDefault, kSearchLastDefault};
}

std::vector<LineCombination> SearchOrder(const LinkSettings& configured,
                                         const LineSearchOptions& options) {
    std::vector<LineCombination> order;
    const auto add = [&](const LineCombination& c) {
        if (!Holds(options.rates, c.baudrate) || !Holds(options.parities, c.parity) ||
            !Holds(options.stopbits, c.stopbit) || Holds(order, c)) {
            return;
        }
        order.push_back(c);
    };
    add({configured.baudrate, configured.parity, configured.stopbit});
    for (const LineCombination& c : kCommon) add(c);
    std::vector<int32_t> rates(std::begin(kRatePreference), std::end(kRatePreference));
    for (int32_t rate : options.rates) {
        if (!Holds(rates, rate)) rates.push_back(rate);
    }
    for (int32_t rate : rates) {
        for (int32_t parity : kParityPreference) {
            for (int32_t stopbit : kStopPreference) add({rate, parity, stopbit});
        }
    }
    return order;
}

std::string VerdictText(const CombinationResult& result) {
    switch (result.verdict) {
        case CombinationVerdict::cvFound: {
            std::vector<int> addresses;
            for (const FoundAddress& found : result.found) addresses.push_back(found.address);
            return (addresses.size() == 1 ? "ответил " : "ответили ") + AddressList(addresses);
        }
        case CombinationVerdict::cvActivity:
            return "активность на линии, настройки, вероятно, неверны (" +
                   AddressList(result.damaged) + ")";
        case CombinationVerdict::cvSilent:
            if (!result.echoed.empty())
                return std::string(ModbusStatusText(msNoAnswer)) + "; " + kEchoSuspectedNotice;
            return ModbusStatusText(msNoAnswer);
        case CombinationVerdict::cvRefused:
            return "порт не принимает эти настройки";
        case CombinationVerdict::cvPortFailed:
            return ModbusStatusText(msIoError);
        case CombinationVerdict::cvStopped:
            break;
    }
    return ModbusStatusText(msAborted);
}

std::string CombinationResultText(const CombinationResult& result, int32_t bytesize) {
    return CombinationText(result.combination, bytesize) + " - " + VerdictText(result);
}

const CombinationResult* FirstFound(const LineSearchReport& report) {
    for (const CombinationResult& result : report.results) {
        if (result.verdict == CombinationVerdict::cvFound) return &result;
    }
    return nullptr;
}

std::string SearchProgressText(const SearchProgress& p) {
    std::string text = CombinationText(p.combination, p.bytesize) + " (" + std::to_string(p.index) +
                       " из " + std::to_string(p.combinations) + "), адрес " +
                       std::to_string(p.address) +
                       ", найдено комбинаций: " + std::to_string(p.foundCombinations);
    if (p.secondsLeft >= 0) text += ", осталось ~" + Duration(p.secondsLeft);
    return text;
}

bool ApplyLineCombination(const LineCombination& combination, LinkSettings& settings,
                          const std::string& settingsFile) {
    settings.baudrate = combination.baudrate;
    settings.parity = combination.parity;
    settings.stopbit = combination.stopbit;
    return SaveLineFormat(settings, settingsFile);
}

bool ApplyLineCombination(const LineCombination& combination, SettingsStore& store) {
    return store.SaveLineFormat(combination.baudrate, combination.parity, combination.stopbit);
}

LineSearchReport DeviceOperations::SearchLineSettings(const LineSearchOptions& options,
                                                      LineSearchView& searchView,
                                                      OperationEvents& events) {
    LineSearchReport report;
    // Every combination would "find" the devices behind a gateway, since the
    // gateway sends at its own settings whatever this side sets.
    if (const std::unique_ptr<SerialPort> port =
            portFactory_ ? portFactory_(settings_.port) : nullptr;
        port && !port->ConfiguresLine()) {
        report.end = LineSearchEnd::leGateway;
        return report;
    }
    if (!UsableOptions(options)) return report;

    // Fixed for the whole run, even if the settings dialog changes them
    // meanwhile; every combination works on a copy of its own.
    const LinkSettings base = settings_;
    const std::vector<LineCombination> order = SearchOrder(base, options);
    if (order.empty()) return report;
    const uint16_t numberRegister = static_cast<uint16_t>(base.register_);
    const int addresses = options.last - options.first + 1;
    const int64_t probes = static_cast<int64_t>(order.size()) * addresses;

    events.ClearEvents();
    OperationScope scope(journal_, master_, events);
    events.Event(journal_.Open() ? "Открыт log файл" : "Ошибка открытия log файла!");
    scope.StartNotices();
    journal_.Write("Начинаем поиск настроек линии\n");
    journal_.Write("%s\n", kHyphenLine);
    journal_.Write("[DEBUG] %s : адреса %d..%d, таймаут %d мс, комбинаций %d\n", kTag,
                   options.first, options.last, options.timeoutMs, static_cast<int>(order.size()));
    journal_.Write("%s\n", kHyphenLine);

    // The program's master holds the search's Stop flag (Stop sets it, and
    // the flag of the combination's master that waits); it sends nothing.
    master_.SetStopRequested(false);
    // The search's masters trace nothing: a search of every combination over
    // 1..247 sends 11 856 requests, most of them unanswered, whose frames
    // would bury the day's journal. The block says what each combination and
    // each answering address brought instead.
    OperationJournal noTrace;

    const auto started = std::chrono::steady_clock::now();
    int64_t probesDone = 0;
    int foundCombinations = 0;
    LineSearchEnd end = LineSearchEnd::leFinished;
    uint8_t pdu[] = {kReadFunction, static_cast<uint8_t>(numberRegister >> 8),
                     static_cast<uint8_t>(numberRegister & 0xFF), 0, 1};

    for (size_t index = 0; index < order.size() && end == LineSearchEnd::leFinished; ++index) {
        CombinationResult result;
        result.combination = order[index];
        const std::string name = CombinationText(result.combination, base.bytesize);
        // A master of its own for the combination, on a record of its own.
        LinkSettings link = base;
        link.baudrate = result.combination.baudrate;
        link.parity = result.combination.parity;
        link.stopbit = result.combination.stopbit;
        link.timeout = options.timeoutMs;
        // A probe at settings that are probably wrong brings damaged answers
        // by design: one try tells what there is to tell.
        link.retries = 0;
        ModbusMaster searchMaster(link, noTrace, pump_, portFactory_);
        searchMaster.SetStopRequested(master_.StopRequested());
        // The pause between requests holds across the combinations' masters
        // and on into the program's next exchange: the program's master
        // carries when the line fell quiet.
        searchMaster.SetLineQuietSince(master_.LineQuietSince());
        struct HandBack {
            ModbusMaster& from;
            ModbusMaster& to;
            ~HandBack() { to.SetLineQuietSince(from.LineQuietSince()); }
        } handBack{searchMaster, master_};
        scope.StartNoticesOf(searchMaster);
        searchMaster_ = &searchMaster;
        struct Forget {
            ModbusMaster*& master;
            ~Forget() { master = nullptr; }
        } forget{searchMaster_};

        bool refused = false;
        int asked = 0;
        for (int address = options.first; address <= options.last; ++address) {
            SearchProgress progress;
            progress.combination = result.combination;
            progress.bytesize = base.bytesize;
            progress.index = static_cast<int>(index) + 1;
            progress.combinations = static_cast<int>(order.size());
            progress.address = address;
            progress.foundCombinations = foundCombinations;
            const int64_t elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - started)
                                          .count();
            // Rounded up, so that the estimate reaches 0 only when nothing is left.
            const int64_t msLeft = probesDone > 0 ? elapsedMs * (probes - probesDone) / probesDone
                                                  : (probes - probesDone) *
                                                        (options.timeoutMs + std::max(base.gap, 0));
            progress.secondsLeft = static_cast<int>((msLeft + 999) / 1000);
            searchView.ShowSearchProgress(progress);

            pump_.ProcessMessages();
            if (master_.StopRequested()) {
                end = LineSearchEnd::leStopped;
                break;
            }

            uint8_t answer[kAnswerBufferSize];
            uint32_t length = 0;
            const TransmitResult transmit = searchMaster.ModbusDataTransmitting(
                static_cast<uint8_t>(address), pdu, sizeof pdu, answer, kAnswerBufferSize, &length);
            ++probesDone;
            ++asked;
            Probe probe = ProbeOf(transmit);
            // The request itself passes every frame check: an adapter that
            // echoes while the line is set up for one that does not. A
            // device's answer would have followed it and spoilt the frame.
            if (probe == Probe::Valid && length == sizeof pdu &&
                std::equal(pdu, pdu + sizeof pdu, answer)) {
                probe = Probe::Echo;
            }
            if (probe == Probe::Echo) {
                result.echoed.push_back(address);
            } else if (probe == Probe::Valid) {
                FoundAddress found;
                found.address = address;
                found.status = CheckReadAnswer(answer, length, 1, &found.number, nullptr);
                result.found.push_back(found);
                if (found.status == msOk) {
                    journal_.Write("[DEBUG] %s : %s, адрес %d - получен номер = %d\n", kTag,
                                   name.c_str(), address, found.number);
                } else {
                    journal_.Write("[DEBUG] %s : %s, адрес %d - %s\n", kTag, name.c_str(), address,
                                   ModbusStatusText(found.status));
                }
            } else if (probe == Probe::Damaged) {
                result.damaged.push_back(address);
                journal_.Write("[ERROR] %s : %s, адрес %d - %s\n", kTag, name.c_str(), address,
                               ModbusStatusText(msBadAnswer));
            } else if (probe == Probe::Refused) {
                // The port takes these settings for no address: no use asking more.
                refused = true;
                break;
            } else if (probe == Probe::PortFailed) {
                end = LineSearchEnd::lePortFailed;
                break;
            } else if (probe == Probe::Stopped) {
                end = LineSearchEnd::leStopped;
                break;
            }
        }

        if (searchMaster.LastPortFailure().result != trOk)
            report.portFailure = searchMaster.LastPortFailure();
        // A Stop before the first request leaves the combination untried.
        if (asked == 0 && end == LineSearchEnd::leStopped) break;
        if (!result.found.empty()) {
            result.verdict = CombinationVerdict::cvFound;
        } else if (!result.damaged.empty()) {
            result.verdict = CombinationVerdict::cvActivity;
        } else if (refused) {
            result.verdict = CombinationVerdict::cvRefused;
        } else if (end == LineSearchEnd::lePortFailed) {
            result.verdict = CombinationVerdict::cvPortFailed;
        } else if (end == LineSearchEnd::leStopped) {
            result.verdict = CombinationVerdict::cvStopped;
        } else {
            result.verdict = CombinationVerdict::cvSilent;
        }
        const bool good = result.verdict == CombinationVerdict::cvFound ||
                          result.verdict == CombinationVerdict::cvSilent;
        journal_.Write("[%s] %s : %s\n", good ? "DEBUG" : "ERROR", kTag,
                       CombinationResultText(result, base.bytesize).c_str());
        report.results.push_back(result);
        searchView.CombinationTried(result);
        if (result.verdict == CombinationVerdict::cvFound) {
            ++foundCombinations;
            if (options.stopAtFirstFind && end == LineSearchEnd::leFinished)
                end = LineSearchEnd::leFirstFound;
        }
        pump_.ProcessMessages();
    }

    // A Stop during the last request of the last combination ends no loop,
    // but the search was stopped all the same.
    if (end == LineSearchEnd::leFinished && master_.StopRequested()) end = LineSearchEnd::leStopped;
    report.end = end;

    const CombinationResult* found = FirstFound(report);
    journal_.Write("%s\n", kHyphenLine);
    if (end == LineSearchEnd::leStopped) {
        journal_.Write("[DEBUG] %s : %s\n", kTag, ModbusStatusText(msAborted));
    } else if (end == LineSearchEnd::lePortFailed) {
        journal_.Write("[ERROR] %s : %s\n", kTag, ModbusStatusText(msIoError));
    } else if (found != nullptr) {
        journal_.Write("[DEBUG] %s : найдены настройки %s\n", kTag,
                       CombinationText(found->combination, base.bytesize).c_str());
    } else {
        journal_.Write("[DEBUG] %s : настройки не найдены\n", kTag);
    }
    journal_.Write("%s\n", kHyphenLine);
    journal_.Close();
    master_.SetStopRequested(false);
    return report;
}
