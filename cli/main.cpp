// mbtester-cli: the device operations for scripts and headless machines.
//
// Runs exactly the operations of the window, with the same settings.ini and
// journal files in the working directory. The operation commands call the
// device operations with the console as their event pump and terminal
// (OperationCommands.h, Console.h); monitor runs the line monitor (MonitorCommand.h); read,
// write and identify run a register session (RegisterCommands.h); settings
// prints the settings in effect.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "cli/MonitorCommand.h"
#include "cli/OperationCommands.h"
#include "cli/RegisterCommands.h"
#include "cli/StopSignal.h"
#include "cli/Terminal.h"
#include "cli/Usage.h"
#include "modbus/ModbusMaster.h"
#include "settings/IniFile.h"
#include "settings/LinkSettings.h"
#include "settings/PortMap.h"
#include "settings/PrintableText.h"
#include "settings/SettingsStore.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int PrintSettings(const LinkSettings& s) {
    std::printf("port=%d\nbaudrate=%d\nbytesize=%d\nparity=%d\nstopbit=%d\n", s.port, s.baudrate,
                s.bytesize, s.parity, s.stopbit);
    std::printf("register=%d\ntimeout=%d\nt15=%d\nt35=%d\n", s.register_, s.timeout, s.t15, s.t35);
    std::printf("retries=%d\ngap=%d\n", s.retries, s.gap);
    std::printf("echo=%d\nrs485=%d\n", s.echo, s.rs485);
    std::printf("device=%s\n", PrintableText(SerialDevicePath(s.port, kSettingsFile)).c_str());
    return kExitOk;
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
    Console console({line.assumeYes, line.verbose, StderrIsTerminal()});
    if (line.command == CommandLine::Command::Monitor)
        return CheckOutput(RunMonitorCommand(line, settings, console));
    if (line.command == CommandLine::Command::Read || line.command == CommandLine::Command::Write ||
        line.command == CommandLine::Command::Identify) {
        return CheckOutput(
            RunRegisterCommand(line, settings, console, SystemPortFactory(kSettingsFile)));
    }
    return CheckOutput(RunOperationCommand(line, store, console, SystemPortFactory(kSettingsFile)));
}
