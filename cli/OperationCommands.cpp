#include "cli/OperationCommands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "journal/OperationJournal.h"
#include "operations/DeviceOperations.h"
#include "operations/LineOwner.h"
#include "operations/LineSearch.h"
#include "operations/OperationSupport.h"
#include "operations/PortHints.h"
#include "operations/ScanExport.h"
#include "settings/IniFile.h"
#include "settings/LinkSettings.h"
#include "settings/PortMap.h"
#include "ui/Guarded.h"
#include "ui/StatusTexts.h"
#include "ui/WriteQuestions.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintSection(const char* heading, const std::vector<std::string>& lines) {
    std::printf("%s\n", heading);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::printf("\n");
}

// Why "ошибка ввода-вывода": which device, what went wrong in the user's
// words (the same as the window's status bar) and what the system said.
void ExplainPortFailure(const LinkSettings& settings, const PortFailure& failure) {
    if (failure.result == trOk) return;
    const std::string device = SerialDevicePath(settings.port, kSettingsFile);
    std::fprintf(stderr, "%s\n", PortFailureSentence(settings.port, device, failure).c_str());
}

// What an operation tells while it runs, on the console: the event box's
// lines (kept, and echoed with --verbose) and the scan's progress line.
class ConsoleEvents : public ScanListener {
public:
    explicit ConsoleEvents(Console& console) : console_(console) {}
    const std::vector<std::string>& Lines() const { return lines_; }

    void ClearEvents() override { lines_.clear(); }
    void Event(const std::string& line) override {
        lines_.push_back(line);
        console_.Echo(line);
    }
    void ScanLine(ResultList, const std::string&) override {}
    void ScanProgress(int index, int total, int found) override {
        console_.ShowProgress(
            progress_.Text(index, total, found, std::chrono::steady_clock::now()));
    }

private:
    Console& console_;
    std::vector<std::string> lines_;
    ScanProgressLine progress_;
};

void PrintScanLists(const ScanRecord& record, const std::vector<std::string>& events) {
    std::vector<std::string> numbers;
    std::vector<std::string> corrections;
    for (const ScanEntry& entry : record.entries) {
        if (entry.success && entry.number) numbers.push_back(std::to_string(*entry.number));
        if (entry.correction) corrections.push_back(std::to_string(entry.address));
    }
    PrintSection("Процесс сканирования", record.mainScanResult);
    PrintSection("Успешный поиск", record.successScan);
    PrintSection("Странное поведение", record.strangeScan);
    PrintSection("Требуется коррекция", record.correction);
    PrintSection("Найденные номера (изменение номера)", numbers);
    PrintSection("Адреса для коррекции", corrections);
    PrintSection("Протокол событий", events);
}

int ReportScan(const ScanRecord& record, const std::vector<std::string>& events,
               const ModbusMaster& master, const LinkSettings& settings,
               CommandLine::Format format) {
    if (format == CommandLine::Format::Text) {
        PrintScanLists(record, events);
    } else {
        const std::string text =
            format == CommandLine::Format::Csv
                ? ScanCsv(record)
                : ScanJson(record, SerialDevicePath(settings.port, kSettingsFile));
        std::fwrite(text.data(), 1, text.size(), stdout);
        // CSV has no place for the event box; it goes where messages go.
        if (format == CommandLine::Format::Csv) {
            for (const std::string& line : events) std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    std::fflush(stdout);
    if (record.stopped) {
        std::fprintf(stderr, "%s\n", ModbusStatusText(msAborted));
        return kExitFailed;
    }
    // A port that would not open or take its settings makes lines "ошибка
    // ввода-вывода": the lists are printed, but a script must not take that
    // for a quiet line.
    if (master.LastPortFailure().result != trOk) {
        std::fprintf(stderr, "%s\n", ModbusStatusText(msIoError));
        ExplainPortFailure(settings, master.LastPortFailure());
        return kExitFailed;
    }
    return kExitOk;
}

// The search's live output: one line per combination tried on stdout (as
// it is tried, so that a long search shows what it has met), the progress
// line on a terminal's stderr. Output that can no longer be written (its
// reader has gone, as with "| head -1") stops the search as Stop does: no
// one would read what it finds, and nothing must be applied that a script
// was not told of.
class SearchPrinter : public LineSearchView {
public:
    SearchPrinter(Console& console, int32_t bytesize, std::function<void()> stop)
        : console_(console), bytesize_(bytesize), stop_(std::move(stop)) {}
    void ShowSearchProgress(const SearchProgress& progress) override {
        console_.ShowProgress(SearchProgressText(progress));
    }
    void CombinationTried(const CombinationResult& result) override {
        console_.EndProgress();
        if (outputFailed_) return;
        std::printf("%s\n", CombinationResultText(result, bytesize_).c_str());
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            outputFailed_ = true;
            stop_();
        }
    }
    bool OutputFailed() const { return outputFailed_; }

private:
    Console& console_;
    int32_t bytesize_;
    std::function<void()> stop_;
    bool outputFailed_ = false;
};

// detect: the search, its summary and, with --apply, the first combination
// found into settings.ini and the settings in effect.
int RunDetect(const CommandLine& line, Console& console, DeviceOperations& ops,
              SettingsStore& store) {
    const LinkSettings& settings = store.Settings();
    LineSearchOptions options = line.search;
    if (!line.rangeGiven) std::tie(options.first, options.last) = StoredSearchRange(kSettingsFile);
    SearchPrinter printer(console, settings.bytesize, [&ops] { ops.Stop(); });
    ConsoleEvents events(console);
    const LineSearchReport report = ops.SearchLineSettings(options, printer, events);
    console.EndProgress();
    // The caller's check of stdout says why; nothing is applied.
    if (printer.OutputFailed()) return kExitFailed;

    // The settings name a gateway: nothing to search, as with a wrong option.
    if (report.end == LineSearchEnd::leGateway) {
        std::fprintf(stderr, "mbtester-cli: %s\n", kSearchBehindGateway);
        return kExitUsage;
    }
    std::string found;
    for (const CombinationResult& result : report.results) {
        if (result.verdict != CombinationVerdict::cvFound) continue;
        found +=
            (found.empty() ? "" : ", ") + CombinationText(result.combination, settings.bytesize);
    }
    std::printf("\n%s\n",
                found.empty() ? "Настройки не найдены" : ("Найдены настройки: " + found).c_str());
    // A reader gone by now would never learn what is applied: nothing is.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return kExitFailed;
    const CombinationResult* first = FirstFound(report);
    const bool usable = first != nullptr && (report.end == LineSearchEnd::leFinished ||
                                             report.end == LineSearchEnd::leFirstFound);
    bool applied = true;
    if (usable && line.apply) {
        applied = ApplyLineCombination(first->combination, store);
        if (applied) {
            std::printf("Применены настройки: %s\n",
                        CombinationText(first->combination, settings.bytesize).c_str());
        }
    }
    std::printf("\n");
    PrintSection("Протокол событий", events.Lines());
    std::fflush(stdout);

    switch (report.end) {
        case LineSearchEnd::leStopped:
            std::fprintf(stderr, "%s\n", ModbusStatusText(msAborted));
            return kExitFailed;
        case LineSearchEnd::lePortFailed:
            std::fprintf(stderr, "%s\n", ModbusStatusText(msIoError));
            ExplainPortFailure(settings, report.portFailure);
            return kExitFailed;
        default:
            break;
    }
    if (!applied) {
        std::fprintf(stderr, "Ошибка записи ini файла!\n");
        return kExitFailed;
    }
    return usable ? kExitOk : kExitFailed;
}

int ReportService(const ServiceOutcome& outcome, const ModbusMaster& master,
                  const LinkSettings& settings) {
    if (outcome.status == msOk) {
        std::printf("%s\n", outcome.text.c_str());
        return kExitOk;
    }
    std::fprintf(stderr, "%s\n", outcome.text.c_str());
    if (outcome.status == msIoError) ExplainPortFailure(settings, master.LastPortFailure());
    return kExitFailed;
}

// What the service command of `line` is about to write, asked before it.
std::string ServiceQuestion(const CommandLine& line, const LinkSettings& settings) {
    const auto first = static_cast<uint8_t>(line.first);
    switch (line.command) {
        case CommandLine::Command::Change:
            return AddressChangeQuestion(first, static_cast<uint8_t>(line.second),
                                         settings.register_);
        case CommandLine::Command::Correct:
            return CorrectionQuestion(first);
        default:
            return FactoryResetQuestion(first, settings.register_);
    }
}

// The operation of `line`, its parameters from the command line.
int RunOperation(const CommandLine& line, SettingsStore& store, Console& console,
                 DeviceOperations& ops, ModbusMaster& master) {
    const LinkSettings& settings = store.Settings();
    // CommandLine has checked the addresses: 1..255, a scan's FROM <= TO.
    const auto first = static_cast<uint8_t>(line.first);
    const auto second = static_cast<uint8_t>(line.second);
    ConsoleEvents events(console);
    if (line.command == CommandLine::Command::Detect) return RunDetect(line, console, ops, store);
    if (line.command == CommandLine::Command::Scan) {
        const ScanRecord record =
            ops.Scan({line.first, line.second, ScanIdentifies(kSettingsFile)}, events);
        console.EndProgress();
        return ReportScan(record, events.Lines(), master, settings, line.format);
    }
    // A device is changed only after "Вы уверены?".
    if (!console.Confirm(ServiceQuestion(line, settings), kConfirmCaption)) {
        std::fprintf(stderr, "%s\n", kNothingDone);
        return kExitFailed;
    }
    switch (line.command) {
        case CommandLine::Command::Change:
            return ReportService(
                ops.ChangeAddress(first, second, AddressChangeKind::acGivenAddress, events), master,
                settings);
        case CommandLine::Command::Correct:
            return ReportService(ops.Correct(first, events), master, settings);
        case CommandLine::Command::Reset:
            return ReportService(ops.FactoryReset(first, events), master, settings);
        default:
            return kExitUsage;
    }
}

}  // namespace

int RunOperationCommand(const CommandLine& line, SettingsStore& store, Console& console,
                        const PortFactory& ports) {
    const LinkSettings& settings = store.Settings();
    OperationJournal journal(".");
    ModbusMaster master(settings, journal, console, ports);
    DeviceOperations ops(settings, master, journal, kSettingsFile, ports, console);
    LineOwner owner;
    const LineHold hold =
        owner.Take(line.command == CommandLine::Command::Detect ? LineHolder::lhSearch
                                                                : LineHolder::lhOperation,
                   [&ops] { ops.Stop(); });
    console.SetStopHandler([&owner] { owner.StopHolder(); });
    int status = kExitFailed;
    // An error that escapes the operation fails the run with nothing on
    // stdout: what it has found so far is half an operation.
    Guarded(console, [&] { status = RunOperation(line, store, console, ops, master); });
    console.EndProgress();
    console.SetStopHandler({});
    return console.ErrorReported() ? kExitFailed : status;
}
