// LineSearch: the search for the line settings of devices nobody knows the
// settings of ("Поиск настроек линии"), its order, its results and the
// applying of a result to settings.ini.
//
// The search itself is DeviceOperations::SearchLineSettings: it tries one
// combination of baud rate, parity and stop bits after the other and sends
// every address of a range the scan's number request (a read of one holding
// register at `register`), with a time-out of its own. Each combination is
// tried by a Modbus master of its own, working on a record of its own: a copy
// of the settings in effect with that rate, parity, stop bits and time-out
// and without repeats (the pause between requests stays), through the
// program's port factory, journal and event pump. A combination
// where any address answers with a frame that passes the frame checks (CRC
// and address; an exception answer counts) has found devices; one that only
// brings damaged frames (a wrong CRC, too short, another address) shows
// activity on the line at settings that are probably wrong.
//
// The order (SearchOrder) puts the usual lines first, so that they are found
// in the first seconds: the settings in effect, then the combinations met
// most in the field, then every other one of the chosen lists, the more
// common rates and formats first. The user narrows the lists; the order of
// what remains stays the same.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modbus/ModbusMaster.h"
#include "modbus/ModbusStatus.h"
#include "settings/LinkSettings.h"
#include "settings/SettingsStore.h"

// Parity and stop-bit codes, as LinkSettings keeps them.
inline constexpr int32_t kParityNone = 0;
inline constexpr int32_t kParityOdd = 1;
inline constexpr int32_t kParityEven = 2;
inline constexpr int32_t kOneStopBit = 0;
inline constexpr int32_t kTwoStopBits = 2;

// The rates a search offers, all tried unless the user narrows the list.
inline constexpr std::array<int32_t, 8> kSearchRates{1200,  2400,  4800,  9600,
                                                     19200, 38400, 57600, 115200};

// The addresses a search polls unless told otherwise: every address a slave
// may have (1..247; 248..255 are reserved) when settings.ini keeps no scan
// range.
inline constexpr int kSearchFirstDefault = 1;
inline constexpr int kSearchLastDefault = 247;
// The time-out of one number request of a search, ms.
inline constexpr int32_t kSearchTimeoutDefault = 100;

// One combination of line settings, in the codes of LinkSettings.
struct LineCombination {
    int32_t baudrate = 9600;
    int32_t parity = kParityNone;
    int32_t stopbit = kOneStopBit;
    bool operator==(const LineCombination&) const = default;
};

// "19200 8E1": rate, data bits, parity letter (N, O, E; "?" for a code
// outside 0..2), stop bits (1, 2; "1.5" for code 1).
std::string CombinationText(const LineCombination& combination, int32_t bytesize = 8);

struct LineSearchOptions {
    int first = kSearchFirstDefault;  // address range, 1..255, first <= last
    int last = kSearchLastDefault;
    std::vector<int32_t> rates{kSearchRates.begin(), kSearchRates.end()};
    std::vector<int32_t> parities{kParityNone, kParityEven, kParityOdd};
    std::vector<int32_t> stopbits{kOneStopBit, kTwoStopBits};
    int32_t timeoutMs = kSearchTimeoutDefault;  // above 0
    bool stopAtFirstFind = false;  // end after the first combination that finds a device
};

// The search range when the user gives none: the scan range settings.ini
// keeps ([scan] start, end) when both are addresses 1..255 and start <= end,
// else 1..247.
std::pair<int, int> StoredSearchRange(const std::string& settingsFile);

// The combinations a search with `options` tries, in order: `configured`
// (the settings in effect) when the lists hold its rate, parity and stop
// bits; then, of the lists, 9600 8N1, 19200 8N1, 9600 8E1, 115200 8N1,
// 19200 8E1, 38400 8N1, 57600 8N1, 9600 8N2, 19200 8N2, 4800 8N1, 2400 8N1,
// 1200 8N1, 38400 8E1, 57600 8E1, 115200 8E1, 9600 8O1, 19200 8O1; then the
// rest, rate by rate (9600, 19200, 115200, 38400, 57600, 4800, 2400, 1200,
// then any other rate of the list in its order), each with parity none, even,
// odd and one stop bit before two. Every combination once; empty when a list
// is empty.
std::vector<LineCombination> SearchOrder(const LinkSettings& configured,
                                         const LineSearchOptions& options);

// What a combination brought.
enum class CombinationVerdict {
    cvFound,       // at least one address answered with a valid frame
    cvActivity,    // only damaged frames came: settings probably wrong
    cvSilent,      // nothing came
    cvRefused,     // the port did not take these settings; no address was asked
    cvPortFailed,  // the port failed (open, send, read): the search ended here
    cvStopped,     // Stop came before anything was found
};

// An address that answered with a valid frame.
struct FoundAddress {
    int address = 0;
    // What the answer said: msOk (its number in `number`), msLogicalError (an
    // exception answer), msBadAnswer or msUnknownError (a read answer of
    // another length).
    ModbusStatus status = msOk;
    uint16_t number = 0;
};

struct CombinationResult {
    LineCombination combination;
    CombinationVerdict verdict = CombinationVerdict::cvSilent;
    std::vector<FoundAddress> found;  // in address order
    std::vector<int> damaged;         // addresses whose request brought a damaged frame
    // Addresses whose request came back unchanged and alone: the echo of an
    // adapter that echoes while the option "Эхо адаптера" is off, no device.
    std::vector<int> echoed;
};

// The result in words, without the combination: "ответили адреса 5, 7",
// "активность на линии, настройки, вероятно, неверны (адрес 5)",
// "нет ответа" (followed by "; " and kEchoSuspectedNotice where only the
// adapter's echo came), "порт не принимает эти настройки", "ошибка
// ввода-вывода", "операция прервана".
std::string VerdictText(const CombinationResult& result);

// "19200 8N2 - ответил адрес 5": the combination and VerdictText, as the
// search's lists and the journal show it.
std::string CombinationResultText(const CombinationResult& result, int32_t bytesize = 8);

// Why a search refuses a line behind a gateway.
inline constexpr const char* kSearchBehindGateway =
    "поиск настроек линии через шлюз невозможен: скорость и формат линии задаёт шлюз";

// How a search ended.
enum class LineSearchEnd {
    leNotRun,  // another operation ran, or the options were unusable: nothing was done
    // The port is a gateway's (tcp://), whose serial side keeps its own rate
    // and format whatever the search would set: nothing was done
    // (kSearchBehindGateway says why).
    leGateway,
    leFinished,    // every combination was tried
    leFirstFound,  // stopAtFirstFind, and a combination found devices
    leStopped,     // Stop
    lePortFailed,  // the port could not be opened, or failed while sending or reading
};

struct LineSearchReport {
    LineSearchEnd end = LineSearchEnd::leNotRun;
    std::vector<CombinationResult> results;  // every combination tried, in order
    // The last failure of the port (also a refused combination); trOk when none.
    PortFailure portFailure;
};

// The first combination of `report` that found devices, or nullptr.
const CombinationResult* FirstFound(const LineSearchReport& report);

// Where a search is, before each number request.
struct SearchProgress {
    LineCombination combination;
    int32_t bytesize = 8;
    int index = 1;  // of the combination, 1-based
    int combinations = 1;
    int address = 1;
    int foundCombinations = 0;  // combinations that found devices so far
    int secondsLeft = -1;       // at the pace so far (before the first request: at the time-out)
};

// "19200 8N2 (3 из 48), адрес 17, найдено комбинаций: 1, осталось ~2 мин 05 с".
std::string SearchProgressText(const SearchProgress& progress);

// What a search shows while it runs (the search dialog, the command line).
class LineSearchView {
public:
    virtual ~LineSearchView() = default;
    // Before each number request.
    virtual void ShowSearchProgress(const SearchProgress& progress) = 0;
    // After each combination tried, also one cut short by Stop or by the port.
    virtual void CombinationTried(const CombinationResult& result) = 0;
};

// Applies `combination`: puts its rate, parity and stop bits into `settings`
// (the record in effect) and writes the keys baudrate, parity and stopbit of
// [serial] into `settingsFile` (SaveLineFormat), keeping everything else of
// the file. Returns true when all three were written; the record changes
// either way, and a key whose write failed keeps its old text in the file.
// The same on the settings store of the program: the record in effect and
// its file (SettingsStore::SaveLineFormat).
bool ApplyLineCombination(const LineCombination& combination, SettingsStore& store);
bool ApplyLineCombination(const LineCombination& combination, LinkSettings& settings,
                          const std::string& settingsFile);
