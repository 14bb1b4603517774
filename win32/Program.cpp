/*
 * Wires the program's objects together and supplies the start-up helpers around them. Form1's
 * handle and view go down to the windows and core built after it, and the constructor's body then
 * links those objects back into Form1. The message loop runs on the same thread afterwards, while
 * the argument and start-up message helpers need no Program object.
 */
#include "win32/Program.h"

#include <shellapi.h>

#include <utility>

#include "settings/WideText.h"
#include "ui/BoxTexts.h"
#include "win32/MessageBoxes.h"
#include "win32/WindowEventPump.h"

// Core takes portFactory by move, so MonitorFrm must use Core.Ports, not the parameter. The lambda
// reads the last scan when called, not now.
Program::Program(PortFactory portFactory, std::string settingsFile)
    : Settings(settingsFile),
      Form1(settingsFile),
      Settings01Frm(Form1.Handle(), Settings),
      Core(Line, Settings01Frm.Settings(), Form1.View(), std::move(portFactory), settingsFile),
      LineSearch(Form1.Handle(), Core.Operations, Core.Line, Core.Handlers, Settings01Frm,
                 settingsFile),
      MonitorFrm(Form1.Handle(), Form1.View(), Core.Line, Settings01Frm.Settings(), settingsFile,
                 Core.Ports),
      RegistersFrm(Form1.Handle(), Form1.View(), Core.Line, Core.Master, Core.Journal,
                   Settings01Frm.Settings(), settingsFile,
                   [this] { return FoundDevices(Core.Handlers.LastScan()); }) {
    Form1.Attach(Core.Handlers, Core.Master, Settings01Frm, LineSearch, Core.Line);
    Form1.AttachMonitor(MonitorFrm);
    Form1.AttachRegisters(RegistersFrm);
}

int RunMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchWindowMessage(message);
    // WM_QUIT carries the PostQuitMessage code in wParam.
    return static_cast<int>(message.wParam);
}

std::vector<std::string> CommandLineArguments() {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    if (words == nullptr) return arguments;
    // Word 0 is the program's name: a count of 3 yields two arguments.
    for (int i = 1; i < count; ++i) arguments.push_back(Utf8(words[i]));
    // One block holds the array and its strings, so a single LocalFree suffices, after the
    // copying.
    LocalFree(words);
    return arguments;
}

void TellAtStart(const std::string& text, bool error) {
    // A console or no stream at all is left alone: the first gets the box
    // like a start from Explorer, which has no stream.
    const HANDLE stream = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    const DWORD type = stream == nullptr || stream == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN
                                                                           : GetFileType(stream);
    // A console is a character device, so it falls through to the box.
    if (type == FILE_TYPE_PIPE || type == FILE_TYPE_DISK) {
        DWORD written = 0;
        WriteFile(stream, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    RunMessageBox(nullptr, kProgramTitle, text,
                  MB_OK | (error ? MB_ICONERROR : MB_ICONINFORMATION));
}
