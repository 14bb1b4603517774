// Program: the objects of one running mbtester, made in start-up order.
//
// The main window Form1 comes first (it reads the scan range), then the
// settings dialog Settings01Frm, hidden (it loads the nine settings and owns
// them), then the toolkit-free core (ui/ProgramCore.h: who holds the line,
// the journal, the Modbus master, the device operations and the main
// window's handlers), then the dialog of the line-settings search, which runs
// the operations' search and applies its finds through the settings dialog,
// and last the line monitor's window, which listens on a port of the same
// factory, and the register window, which reads and writes through the
// master. Every window asks the core's LineOwner before it uses the line.
// main() makes one on the stack; the window tests make one per test with a
// port factory of the simulated bus. Everything lives until the object dies.
//
// Before it, main() settles the working folder the files are relative to
// (ui/StartOptions.h).
#pragma once

#include <string>

#include "app/LineSearchDialog.h"
#include "app/Main.h"
#include "app/MonitorWindow.h"
#include "app/RegisterWindow.h"
#include "app/Settings1.h"
#include "ui/ProgramCore.h"

class Program {
public:
    // `portFactory` makes the port of every exchange; empty means the system's
    // serial ports as mapped by `settingsFile`. Files are relative to the
    // working directory.
    explicit Program(PortFactory portFactory = {}, std::string settingsFile = "settings.ini");

    // The record in effect and settings.ini; loaded by Settings01Frm, read by
    // everything below, edited by the settings dialog and the search.
    // Who holds the line: before the main window, which listens to it.
    LineOwner Line;
    SettingsStore Settings;
    TForm1 Form1;
    TSettings01Frm Settings01Frm;  // a child of Form1, so it must die first
    ProgramCore Core;  // the line's owner, the journal, the master, the operations
    LineSearchDialog LineSearch;  // a child of Form1, hidden until "Поиск настроек линии"
    TMonitorFrm MonitorFrm;  // "Монитор линии", a child of Form1
    TRegistersFrm RegistersFrm;  // "Регистры устройства", a child of Form1
};
