// Program on Windows: the objects of one running mbtester, made in start-up
// order, as app/Program.h makes them for the Qt window.
//
// The main window Form1 comes first (it reads the scan range), then the
// settings dialog Settings01Frm (it loads the nine settings and owns them),
// then the toolkit-free core (ui/ProgramCore.h: who holds the line, the
// journal, the Modbus master, the device operations and the main window's
// handlers), then the search dialog, the monitor's window and the register
// window, which take the core's parts.
// WinMain makes one; the window tests make one per test with a port factory
// of their own. Everything lives until the object dies.
//
// Before it, WinMain reads its command line and settles the working folder
// as the Qt program does (ui/StartOptions.h), through the two calls at the
// end: a window program has no console, so what the start has to say goes to
// a message box, or to the standard streams when a console start redirected
// them or a test reads them.
#pragma once

#include <string>
#include <vector>

#include "ui/ProgramCore.h"
#include "win32/LineSearchDialog.h"
#include "win32/Main.h"
#include "win32/MonitorWindow.h"
#include "win32/RegisterWindow.h"
#include "win32/Settings1.h"

class Program {
public:
    // `portFactory` makes the port of every exchange; empty means the
    // system's COM ports. Files are relative to the working directory.
    explicit Program(PortFactory portFactory = {}, std::string settingsFile = "settings.ini");

    // The record in effect and settings.ini; loaded by Settings01Frm, read by
    // everything below, edited by the settings dialog and the search.
    // Who holds the line: before the main window, which listens to it.
    LineOwner Line;
    SettingsStore Settings;
    TForm1 Form1;
    TSettings01Frm Settings01Frm;
    ProgramCore Core;  // the line's owner, the journal, the master, the operations
    LineSearchDialog LineSearch;  // hidden until "Поиск настроек линии"
    TMonitorFrm MonitorFrm;       // "Монитор линии", hidden until its command
    TRegistersFrm RegistersFrm;   // "Регистры устройства", hidden until its command
};

// Runs the thread's message loop until the main window has been destroyed
// (WM_QUIT). Returns the WM_QUIT code.
int RunMessageLoop();

// The arguments after the program's name, UTF-8, split by the system's rules
// (CommandLineToArgvW on GetCommandLineW). Empty when there are none or the
// line cannot be split.
std::vector<std::string> CommandLineArguments();

// Tells the user `text` (UTF-8) before any window is up: when the standard
// output (for an error, the standard error) is a pipe or a file, writes the
// text there, UTF-8 with "\n" line ends, and shows nothing; otherwise shows
// it in a message box titled "Тест Modbus устройств", with the information
// or the error icon, and returns once it is closed.
void TellAtStart(const std::string& text, bool error);
