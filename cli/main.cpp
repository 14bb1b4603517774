// mbtester-cli: the device operations for scripts and headless machines.
//
// Runs exactly the operations of the window over a ConsoleView, with the same
// settings.ini and journal files in the working directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ConsoleView.h"
#include "cli/MonitorCommand.h"
#include "cli/StopSignal.h"
#include "cli/Terminal.h"
#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "operations/LineSearch.h"
#include "operations/PortHints.h"
#include "operations/ScanExport.h"
#include "settings/IniFile.h"
#include "settings/LinkSettings.h"
#include "settings/PortMap.h"
#include "settings/PrintableText.h"
#include "settings/SettingsStore.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void PrintSection(const char* heading, const std::vector<std::string>& lines) {
    std::printf("%s\n", heading);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::printf("\n");
}

int PrintSettings(const LinkSettings& s) {
    std::printf("port=%d\nbaudrate=%d\nbytesize=%d\nparity=%d\nstopbit=%d\n", s.port, s.baudrate,
                s.bytesize, s.parity, s.stopbit);
    std::printf("register=%d\ntimeout=%d\nt15=%d\nt35=%d\n", s.register_, s.timeout, s.t15, s.t35);
    std::printf("echo=%d\nrs485=%d\n", s.echo, s.rs485);
    std::printf("device=%s\n", PrintableText(SerialDevicePath(s.port, kSettingsFile)).c_str());
    return kExitOk;
}

// Why "ошибка ввода-вывода": which device, what went wrong in the user's
// words (the same as the window's status bar) and what the system said.
void ExplainPortFailure(const LinkSettings& settings, const PortFailure& failure) {
    if (failure.result == trOk) return;
    const std::string device = SerialDevicePath(settings.port, kSettingsFile);
    std::fprintf(stderr, "%s\n", PortFailureSentence(settings.port, device, failure).c_str());
}

void PrintScanLists(const ConsoleView& view) {
    PrintSection("Процесс сканирования", view.Lines(ResultList::MainScanResult));
    PrintSection("Успешный поиск", view.Lines(ResultList::SuccessScan));
    PrintSection("Странное поведение", view.Lines(ResultList::StrangeScan));
    PrintSection("Требуется коррекция", view.Lines(ResultList::Correction));
    PrintSection("Найденные номера (изменение номера)",
                 view.SelectorItems(Selector::SetSlaveIdNumber));
    PrintSection("Адреса для коррекции", view.SelectorItems(Selector::SetCorrectionId));
    PrintSection("Протокол событий", view.LogBox());
}

int ReportScan(const ConsoleView& view, const DeviceOperations& ops, const ModbusMaster& master,
               const LinkSettings& settings, CommandLine::Format format) {
    const std::optional<ScanRecord>& record = ops.LastScan();
    if (format == CommandLine::Format::Text || !record) {
        PrintScanLists(view);
    } else {
        const std::string text =
            format == CommandLine::Format::Csv
                ? ScanCsv(*record)
                : ScanJson(*record, SerialDevicePath(settings.port, kSettingsFile));
        std::fwrite(text.data(), 1, text.size(), stdout);
        // CSV has no place for the event box; it goes where messages go.
        if (format == CommandLine::Format::Csv) {
            for (const std::string& line : view.LogBox())
                std::fprintf(stderr, "%s\n", line.c_str());
        }
    }
    std::fflush(stdout);
    if (ops.LastScanStopped()) {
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
    SearchPrinter(ConsoleView& view, int32_t bytesize, std::function<void()> stop)
        : view_(view), bytesize_(bytesize), stop_(std::move(stop)) {}
    void ShowSearchProgress(const SearchProgress& progress) override {
        view_.ShowProgress(SearchProgressText(progress));
    }
    void CombinationTried(const CombinationResult& result) override {
        view_.EndProgress();
        if (outputFailed_) return;
        std::printf("%s\n", CombinationResultText(result, bytesize_).c_str());
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            outputFailed_ = true;
            stop_();
        }
    }
    bool OutputFailed() const { return outputFailed_; }

private:
    ConsoleView& view_;
    int32_t bytesize_;
    std::function<void()> stop_;
    bool outputFailed_ = false;
};

// detect: the search, its summary and, with --apply, the first combination
// found into settings.ini and the settings in effect.
int RunDetect(const CommandLine& line, ConsoleView& view, DeviceOperations& ops,
              SettingsStore& store) {
    const LinkSettings& settings = store.Settings();
    LineSearchOptions options = line.search;
    if (!line.rangeGiven) std::tie(options.first, options.last) = StoredSearchRange(kSettingsFile);
    SearchPrinter printer(view, settings.bytesize, [&ops] { ops.StopScanBtnClick(); });
    ops.SearchLineSettings(options, printer);
    view.EndProgress();
    // CheckOutput says why; nothing is applied.
    if (printer.OutputFailed()) return kExitFailed;

    const LineSearchReport& report = ops.LastLineSearch();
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
    PrintSection("Протокол событий", view.LogBox());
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

int ReportService(const ConsoleView& view, const DeviceOperations& ops, const ModbusMaster& master,
                  const LinkSettings& settings) {
    const std::optional<ModbusStatus> status = ops.LastServiceStatus();
    if (status == msOk) {
        std::printf("%s\n", view.LogText().c_str());
        return kExitOk;
    }
    // Declined, nothing selected or a failed write: LogText says which.
    std::fprintf(stderr, "%s\n", view.LogText().c_str());
    if (status == msIoError) ExplainPortFailure(settings, master.LastPortFailure());
    return kExitFailed;
}

// Output that did not reach its reader (a full disk, a closed pipe) fails the
// run even when the operation itself went well: a script would read a
// truncated result as a whole one.
int CheckOutput(int exitCode) {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exitCode;
    const int error = errno;
    std::fprintf(stderr, "mbtester-cli: не удалось вывести результат: %s\n",
                 std::strerror(error != 0 ? error : EIO));
    return exitCode == kExitOk ? kExitFailed : exitCode;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareTerminal();
    const std::variant<CommandLine, std::string> parsed =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const std::string* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "mbtester-cli: %s\nСправка: mbtester-cli --help\n", error->c_str());
        return kExitUsage;
    }
    const CommandLine& line = std::get<CommandLine>(parsed);
    if (line.command == CommandLine::Command::Help) {
        std::fputs(UsageText().c_str(), stdout);
        return CheckOutput(kExitOk);
    }

    // The settings in effect; detect --apply changes them.
    SettingsStore store(kSettingsFile);
    store.Load();
    const LinkSettings& settings = store.Settings();
    if (line.command == CommandLine::Command::Settings) return CheckOutput(PrintSettings(settings));

    StopSignal::Install();
    ConsoleView view({line.assumeYes, line.verbose, StderrIsTerminal()});
    if (line.command == CommandLine::Command::Monitor)
        return CheckOutput(RunMonitorCommand(line, settings, view));
    OperationJournal journal(".");
    const PortFactory ports = SystemPortFactory(kSettingsFile);
    ModbusMaster master(settings, journal, view, ports);
    DeviceOperations ops(view, settings, master, journal, kSettingsFile, ports);
    view.SetStopHandler([&ops] { ops.StopScanBtnClick(); });

    const std::string first = std::to_string(line.first);
    const std::string second = std::to_string(line.second);
    switch (line.command) {
        case CommandLine::Command::Scan:
            view.Select(Selector::SlaveAdrFrom, first);
            view.Select(Selector::SlaveAdrTo, second);
            ops.StartScanBtnClick();
            view.EndProgress();
            return CheckOutput(ReportScan(view, ops, master, settings, line.format));
        case CommandLine::Command::Change:
            view.Select(Selector::SelSlaveId, first);
            view.Select(Selector::SelSlaveIdValue, second);
            ops.SetValueBtnClick();
            break;
        case CommandLine::Command::Correct:
            view.AddSelectorItem(Selector::SetCorrectionId, first);
            view.SelectFirst(Selector::SetCorrectionId);
            ops.CorrectionBtnClick();
            break;
        case CommandLine::Command::Reset:
            view.Select(Selector::SetResetId, first);
            ops.ResetBtnClick();
            break;
        case CommandLine::Command::Detect:
            return CheckOutput(RunDetect(line, view, ops, store));
        default:
            break;
    }
    return CheckOutput(ReportService(view, ops, master, settings));
}
