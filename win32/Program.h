// Program on Windows: the objects of one running mbtester, made in start-up
// order, as app/Program.h makes them for the Qt window.
//
// The main window Form1 comes first (it reads the scan range), then the
// settings dialog Settings01Frm (it loads the nine settings and owns them),
// then the journal, the Modbus master and the device operations, which all
// read the settings by reference and talk to the window through MainView.
// WinMain makes one; the window tests make one per test with a port factory
// of their own. Everything lives until the object dies.
#pragma once

#include <string>

#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "win32/LineSearchDialog.h"
#include "win32/Main.h"
#include "win32/MonitorWindow.h"
#include "win32/Settings1.h"

class Program {
public:
    // `portFactory` makes the port of every exchange; empty means the
    // system's COM ports. Files are relative to the working directory.
    explicit Program(PortFactory portFactory = {}, std::string settingsFile = "settings.ini");

    TForm1 Form1;
    TSettings01Frm Settings01Frm;
    OperationJournal Journal;
    PortFactory Ports;  // the ports of every exchange
    ModbusMaster Master;
    DeviceOperations Operations;
    LineSearchDialog LineSearch;  // hidden until "Поиск настроек линии"
    TMonitorFrm MonitorFrm;       // "Монитор линии", hidden until its command
};

// Runs the thread's message loop until the main window has been destroyed
// (WM_QUIT). Returns the WM_QUIT code.
int RunMessageLoop();
