#include "cli/MonitorCommand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "modbus/ModbusMaster.h"
#include "operations/LineMonitor.h"
#include "operations/LineOwner.h"
#include "operations/MonitorExport.h"
#include "operations/MonitorPort.h"
#include "operations/PortHints.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

}  // namespace

int RunMonitorCommand(const CommandLine& line, const LinkSettings& linkSettings, Console& console) {
    const LinkSettings settings = MonitorLinkSettings(linkSettings, kSettingsFile);
    const bool json = line.format == CommandLine::Format::Json;
    const std::string device = SerialDevicePath(settings.port, kSettingsFile);
    LineMonitor monitor(settings, console, SystemPortFactory(kSettingsFile));
    LineOwner owner;
    const LineHold hold = owner.Take(LineHolder::lhMonitor, [&monitor] { monitor.Stop(); });
    console.SetStopHandler([&owner] { owner.StopHolder(); });

    bool outputFailed = false;
    int outputErrno = 0;
    // A reader that went away (`| head`) wants no more: the monitor ends.
    const auto print = [&](const std::string& text) {
        if (outputFailed) return;
        if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
            std::fflush(stdout) != 0) {
            outputFailed = true;
            outputErrno = errno;
            monitor.Stop();
        }
    };
    bool listened = false;
    const MonitorResult result = monitor.Run(
        line.duration,
        [&](std::chrono::microseconds silence) {
            listened = true;
            print(json ? MonitorJsonStart(settings, device, silence)
                       : MonitorTextHeading(settings, device, silence));
        },
        [&](const MonitorFrame& frame) {
            print(json ? MonitorJsonFrame(frame) : MonitorTextLine(frame));
        });
    console.SetStopHandler({});

    // The settings name a Modbus TCP gateway: nothing to listen to, as with
    // a wrong option. A script reading JSON Lines still gets its summary.
    if (result.end == meNotHeard) {
        if (json) print(MonitorJsonSummary(result, kMonitorBehindModbusTcp));
        std::fprintf(stderr, "mbtester-cli: %s\n", kMonitorBehindModbusTcp);
        if (outputFailed) errno = outputErrno;
        return kExitUsage;
    }
    const bool failed = result.end == mePortFailed;
    const std::string error =
        failed ? PortFailureSentence(settings.port, device, result.failure) : "";
    // A run that never listened has nothing to sum up, but a script reading
    // JSON Lines always gets its closing object.
    if (json) {
        print(MonitorJsonSummary(result, error));
    } else if (listened) {
        print(MonitorTextSummary(result));
    }
    if (failed) {
        std::fprintf(stderr, "%s\n%s\n", ModbusStatusText(msIoError), error.c_str());
        return kExitFailed;
    }
    // Output that did not go out is the caller's to report (stdout keeps
    // its error flag), as for every command; it names the reason by errno,
    // which the reads since have overwritten.
    if (outputFailed) errno = outputErrno;
    return kExitOk;
}
