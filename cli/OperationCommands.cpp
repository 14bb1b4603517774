#include "cli/OperationCommands.h"

#include <cstdio>
#include <exception>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "journal/OperationJournal.h"
#include "operations/DeviceOperations.h"
#include "operations/LineSearch.h"
#include "operations/PortHints.h"
#include "operations/ScanExport.h"
#include "settings/IniFile.h"
#include "settings/LinkSettings.h"
#include "settings/PortMap.h"
#include "ui/MainPresenter.h"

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

void PrintScanLists(const ConsoleWidgets& widgets) {
    using C = MainControl;
    PrintSection("Процесс сканирования", widgets.Items(C::MainScanResult));
    PrintSection("Успешный поиск", widgets.Items(C::SuccessScan));
    PrintSection("Странное поведение", widgets.Items(C::StrangeScan));
    PrintSection("Требуется коррекция", widgets.Items(C::Correction));
    PrintSection("Найденные номера (изменение номера)", widgets.Items(C::SetSlaveIdNumber));
    PrintSection("Адреса для коррекции", widgets.Items(C::SetCorrectionId));
    PrintSection("Протокол событий", widgets.Items(C::LogBox));
}

int ReportScan(const ConsoleWidgets& widgets, const DeviceOperations& ops,
               const ModbusMaster& master, const LinkSettings& settings,
               CommandLine::Format format) {
    const std::optional<ScanRecord>& record = ops.LastScan();
    if (format == CommandLine::Format::Text || !record) {
        PrintScanLists(widgets);
    } else {
        const std::string text =
            format == CommandLine::Format::Csv
                ? ScanCsv(*record)
                : ScanJson(*record, SerialDevicePath(settings.port, kSettingsFile));
        std::fwrite(text.data(), 1, text.size(), stdout);
        // CSV has no place for the event box; it goes where messages go.
        if (format == CommandLine::Format::Csv) {
            for (const std::string& line : widgets.Items(MainControl::LogBox))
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
    SearchPrinter(ConsoleWidgets& widgets, int32_t bytesize, std::function<void()> stop)
        : widgets_(widgets), bytesize_(bytesize), stop_(std::move(stop)) {}
    void ShowSearchProgress(const SearchProgress& progress) override {
        widgets_.ShowProgress(SearchProgressText(progress));
    }
    void CombinationTried(const CombinationResult& result) override {
        widgets_.EndProgress();
        if (outputFailed_) return;
        std::printf("%s\n", CombinationResultText(result, bytesize_).c_str());
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            outputFailed_ = true;
            stop_();
        }
    }
    bool OutputFailed() const { return outputFailed_; }

private:
    ConsoleWidgets& widgets_;
    int32_t bytesize_;
    std::function<void()> stop_;
    bool outputFailed_ = false;
};

// detect: the search, its summary and, with --apply, the first combination
// found into settings.ini and the settings in effect.
int RunDetect(const CommandLine& line, ConsoleWidgets& widgets, DeviceOperations& ops,
              SettingsStore& store) {
    const LinkSettings& settings = store.Settings();
    LineSearchOptions options = line.search;
    if (!line.rangeGiven) std::tie(options.first, options.last) = StoredSearchRange(kSettingsFile);
    SearchPrinter printer(widgets, settings.bytesize, [&ops] { ops.StopScanBtnClick(); });
    ops.SearchLineSettings(options, printer);
    widgets.EndProgress();
    // The caller's check of stdout says why; nothing is applied.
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
    PrintSection("Протокол событий", widgets.Items(MainControl::LogBox));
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

int ReportService(const ConsoleWidgets& widgets, const DeviceOperations& ops,
                  const ModbusMaster& master, const LinkSettings& settings) {
    const std::string& outcome = widgets.Text(MainControl::LogText);
    const std::optional<ModbusStatus> status = ops.LastServiceStatus();
    if (status == msOk) {
        std::printf("%s\n", outcome.c_str());
        return kExitOk;
    }
    // Declined, nothing selected or a failed write: the result field says which.
    std::fprintf(stderr, "%s\n", outcome.c_str());
    if (status == msIoError) ExplainPortFailure(settings, master.LastPortFailure());
    return kExitFailed;
}

// The operation of `line` on the presenter's window, as a user works it.
int RunOnWindow(const CommandLine& line, SettingsStore& store, ConsoleWidgets& widgets,
                MainPresenter& presenter, DeviceOperations& ops, const ModbusMaster& master) {
    using C = MainControl;
    const LinkSettings& settings = store.Settings();
    const std::string first = std::to_string(line.first);
    const std::string second = std::to_string(line.second);
    // CommandLine has checked the addresses: each list has its item.
    switch (line.command) {
        case CommandLine::Command::Scan:
            widgets.Select(C::SlaveAdrFrom, first);
            widgets.Select(C::SlaveAdrTo, second);
            presenter.Click(C::StartScanBtn);
            break;
        case CommandLine::Command::Change:
            widgets.Select(C::SelSlaveId, first);
            widgets.Select(C::SelSlaveIdValue, second);
            presenter.Click(C::SetValueBtn);
            break;
        case CommandLine::Command::Correct:
            // The list of the devices to correct is the scan's to fill; the
            // command names its device as a scan that found it would have.
            presenter.AddSelectorItem(Selector::SetCorrectionId, first);
            presenter.SelectFirst(Selector::SetCorrectionId);
            presenter.Click(C::CorrectionBtn);
            break;
        case CommandLine::Command::Reset:
            widgets.Select(C::SetResetId, first);
            presenter.Click(C::ResetBtn);
            break;
        case CommandLine::Command::Detect:
            // The search dialog's flow is not the window's: the search runs
            // directly, with the same report of an error escaping it.
            try {
                return RunDetect(line, widgets, ops, store);
            } catch (const std::exception& error) {
                widgets.ShowErrorReport(error.what());
            } catch (...) {
                widgets.ShowErrorReport({});
            }
            return kExitFailed;
        default:
            return kExitUsage;
    }
    // The status bar may still show why the port failed; stderr tells it whole.
    widgets.EndProgress();
    if (widgets.ErrorReported()) return kExitFailed;
    if (line.command == CommandLine::Command::Scan)
        return ReportScan(widgets, ops, master, settings, line.format);
    return ReportService(widgets, ops, master, settings);
}

}  // namespace

int RunOperationCommand(const CommandLine& line, SettingsStore& store, ConsoleWidgets& widgets,
                        const PortFactory& ports) {
    const LinkSettings& settings = store.Settings();
    OperationJournal journal(".");
    // The working folder names only the window's title and "Папка журналов",
    // neither of which the console shows.
    MainPresenter presenter(widgets, kSettingsFile, ".");
    ModbusMaster master(settings, journal, presenter, ports);
    DeviceOperations ops(presenter, settings, master, journal, kSettingsFile, ports);
    presenter.Attach(ops, master, settings);
    presenter.FormCreate();
    widgets.SetStopHandler([&presenter] { presenter.Click(MainControl::StopScanBtn); });
    const int status = RunOnWindow(line, store, widgets, presenter, ops, master);
    widgets.SetStopHandler({});
    return status;
}
