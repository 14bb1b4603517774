// mbtester on Windows: tests and services Modbus RTU slave devices on one
// serial line. Works in the current folder (settings.ini, Log_*.txt), or with
// --user-folder in %LOCALAPPDATA%\mbtester; --help. The start follows
// ui/Startup.h, as in the Qt program.
#include <windows.h>

#include <exception>
#include <string>

#include "ui/Startup.h"
#include "win32/ErrorReport.h"
#include "win32/Program.h"

namespace {

class Win32Shell : public StartShell {
public:
    explicit Win32Shell(int showCommand) : showCommand_(showCommand) {}

    void Tell(StartMessage kind, const std::string& text) override {
        TellAtStart(kind == StartMessage::smFolderError ? text + "\n" : text,
                    kind != StartMessage::smHelp);
    }

    void RunWindow() override {
        Program program;
        program.Form1.Show(showCommand_);
        RunMessageLoop();
    }

    void ReportError(const std::string& text) override { ShowException(nullptr, text); }

private:
    int showCommand_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    Win32Shell shell(showCommand);
    return RunStart(CommandLineArguments(), shell);
}
