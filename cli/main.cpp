// mbtester-cli: the device operations for scripts and headless machines.
//
// Runs exactly the operations of the window over a ConsoleView, with the same
// settings.ini and journal files in the working directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/ConsoleView.h"
#include "cli/StopSignal.h"
#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "settings/IniFile.h"
#include "settings/LinkSettings.h"
#include "settings/PortMap.h"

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
    std::printf("device=%s\n", SerialDevicePath(s.port, kSettingsFile).c_str());
    return kExitOk;
}

// Why "ошибка ввода-вывода": which device, and what the system said.
void ExplainOpenError(const LinkSettings& settings, int openError) {
    if (openError == 0) return;
    std::fprintf(stderr, "порт %d (%s): %s\n", settings.port,
                 SerialDevicePath(settings.port, kSettingsFile).c_str(), std::strerror(openError));
}

int ReportScan(ConsoleView& view, const DeviceOperations& ops, const ModbusMaster& master,
               const LinkSettings& settings) {
    PrintSection("Процесс сканирования", view.Lines(ResultList::MainScanResult));
    PrintSection("Успешный поиск", view.Lines(ResultList::SuccessScan));
    PrintSection("Странное поведение", view.Lines(ResultList::StrangeScan));
    PrintSection("Требуется коррекция", view.Lines(ResultList::Correction));
    PrintSection("Найденные номера (изменение номера)",
                 view.SelectorItems(Selector::SetSlaveIdNumber));
    PrintSection("Адреса для коррекции", view.SelectorItems(Selector::SetCorrectionId));
    PrintSection("Протокол событий", view.LogBox());
    std::fflush(stdout);
    if (ops.LastScanStopped()) {
        std::fprintf(stderr, "%s\n", ModbusStatusText(msAborted));
        return kExitFailed;
    }
    // A port that would not open makes every line "ошибка ввода-вывода": the
    // lists are printed, but a script must not take that for an empty line.
    if (master.LastOpenError() != 0) {
        std::fprintf(stderr, "%s\n", ModbusStatusText(msIoError));
        ExplainOpenError(settings, master.LastOpenError());
        return kExitFailed;
    }
    return kExitOk;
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
    if (status == msIoError) ExplainOpenError(settings, master.LastOpenError());
    return kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    const std::variant<CommandLine, std::string> parsed =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (const std::string* error = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "mbtester-cli: %s\nСправка: mbtester-cli --help\n", error->c_str());
        return kExitUsage;
    }
    const CommandLine& line = std::get<CommandLine>(parsed);
    if (line.command == CommandLine::Command::Help) {
        std::fputs(UsageText(), stdout);
        return kExitOk;
    }

    const LinkSettings settings = LoadLinkSettings(kSettingsFile);
    if (line.command == CommandLine::Command::Settings) return PrintSettings(settings);

    StopSignal::Install();
    ConsoleView view({line.assumeYes, line.verbose, isatty(STDERR_FILENO) == 1});
    OperationJournal journal(".");
    ModbusMaster master(settings, journal, view, SystemPortFactory(kSettingsFile));
    DeviceOperations ops(view, settings, master, journal, kSettingsFile);
    view.SetStopHandler([&ops] { ops.StopScanBtnClick(); });

    const std::string first = std::to_string(line.first);
    const std::string second = std::to_string(line.second);
    switch (line.command) {
        case CommandLine::Command::Scan:
            view.Select(Selector::SlaveAdrFrom, first);
            view.Select(Selector::SlaveAdrTo, second);
            ops.StartScanBtnClick();
            view.EndProgress();
            return ReportScan(view, ops, master, settings);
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
        default:
            break;
    }
    return ReportService(view, ops, master, settings);
}
