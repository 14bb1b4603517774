/*
 * Creates the program's objects and then attaches the later ones to the main window. Members are
 * initialised in declaration order, and the wiring depends on it: Form1 and Settings exist before
 * Settings01Frm takes them, and Core before the windows that use its line.
 */
#include "app/Program.h"

#include <utility>

Program::Program(PortFactory portFactory, std::string settingsFile)
    : Settings(settingsFile),
      Form1(settingsFile),
      Settings01Frm(&Form1, Settings),
      Core(Line, Settings01Frm.Settings(), Form1.View(), std::move(portFactory), settingsFile),
      LineSearch(&Form1, Core.Operations, Core.Line, Core.Handlers, Settings01Frm,
                 settingsFile),
      MonitorFrm(&Form1, Form1.View(), Core.Line, Settings01Frm.Settings(), settingsFile,
                 Core.Ports),
      RegistersFrm(&Form1, Form1.View(), Core.Line, Core.Master, Core.Journal,
                   Settings01Frm.Settings(), settingsFile,
                   [this] { return FoundDevices(Core.Handlers.LastScan()); }) {
    Form1.Attach(Core.Handlers, Core.Master, Settings01Frm, LineSearch, Core.Line);
    Form1.AttachMonitor(MonitorFrm);
    Form1.AttachRegisters(RegistersFrm);
}
