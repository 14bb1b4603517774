// mbtester on Windows: tests and services Modbus RTU slave devices on one
// serial line. Takes no arguments; works in the current folder
// (settings.ini, Log_*.txt).
#include <windows.h>

#include "win32/ErrorReport.h"
#include "win32/Program.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand) {
    try {
        Program program;
        program.Form1.Show(showCommand);
        RunMessageLoop();
    } catch (const std::exception& error) {
        ShowException(nullptr, error.what());
    } catch (...) {
        ShowException(nullptr, std::string());
    }
    // The program ends with 0 whatever happened.
    return 0;
}
