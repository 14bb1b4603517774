// ProgramCore: the objects of one running mbtester below its windows, the
// same for every toolkit, made in the order they need each other.
//
// Who holds the line (a LineOwner) is the program's own, made before
// anything else, the main window included, which listens to it until it
// dies: every window and operation asks it. The core makes the journal, the
// ports of every exchange, the Modbus master and the device operations,
// which read the settings in effect by reference and keep the windows alive
// through the main window's event pump, and last the main window's operation
// handlers, which talk to the main window through MainView. A toolkit's
// Program makes one after its main window and settings dialog (the settings
// in effect are the dialog's), and before the other windows, which take its
// parts.
#pragma once

#include <string>

#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "operations/LineOwner.h"
#include "ui/MainOperations.h"
#include "ui/MainView.h"

struct ProgramCore {
    // `portFactory` makes the port of every exchange; empty means the
    // system's serial ports as mapped by `settingsFile`. The journal is
    // written in the working directory.
    ProgramCore(LineOwner& line, const LinkSettings& settings, MainView& mainWindow,
                PortFactory portFactory, const std::string& settingsFile);

    LineOwner& Line;
    OperationJournal Journal;
    PortFactory Ports;
    ModbusMaster Master;
    DeviceOperations Operations;
    MainOperations Handlers;
};
