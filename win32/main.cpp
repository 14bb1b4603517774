// mbtester on Windows: tests and services Modbus RTU slave devices on one
// serial line. Works in the current folder (settings.ini, Log_*.txt), or with
// --user-folder in %LOCALAPPDATA%\mbtester; --help. The command line and the
// folder follow ui/StartOptions.h, as in the Qt program.
#include <windows.h>

#include <exception>
#include <string>

#include "ui/StartOptions.h"
#include "win32/ErrorReport.h"
#include "win32/Program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    const std::vector<std::string> arguments = CommandLineArguments();
    if (HelpRequested(arguments)) {
        TellAtStart(StartUsageText(), false);
        return kStartExitOk;
    }
    const StartOptions options = ParseStartOptions(arguments);
    if (!options.error.empty()) {
        TellAtStart(StartUsageErrorText(options), true);
        return kStartExitUsage;
    }
    if (options.userFolder) {
        std::string error;
        if (!EnterFolder(UserFolder(), &error)) {
            TellAtStart(FolderErrorText(error) + "\n", true);
            return kStartExitFailed;
        }
    }
    try {
        Program program;
        program.Form1.Show(showCommand);
        RunMessageLoop();
    } catch (const std::exception& error) {
        ShowException(nullptr, error.what());
    } catch (...) {
        ShowException(nullptr, std::string());
    }
    // Once it has started, the program ends with 0 whatever happened.
    return kStartExitOk;
}
