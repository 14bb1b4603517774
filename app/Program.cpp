#include "app/Program.h"

#include <utility>

Program::Program(PortFactory portFactory, std::string settingsFile)
    : Settings(settingsFile),
      Form1(settingsFile),
      Settings01Frm(&Form1, Settings),
      Journal("."),
      Ports(portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile)),
      Master(Settings01Frm.Settings(), Journal, Form1.View(), Ports),
      Operations(Form1.View(), Settings01Frm.Settings(), Master, Journal, settingsFile, Ports),
      LineSearch(&Form1, Operations, Settings01Frm, settingsFile),
      MonitorFrm(&Form1, Form1.View(), Settings01Frm.Settings(), settingsFile, Ports,
                 [this] { return Operations.Busy() || RegistersFrm.Running(); }),
      RegistersFrm(&Form1, Form1.View(), Master, Journal, Settings01Frm.Settings(), settingsFile,
                   [this] { return !Form1.Presenter().LineFree(); },
                   [this] { return FoundDevices(Operations); }) {
    Form1.Attach(Operations, Master, Settings01Frm, LineSearch);
    Form1.AttachMonitor(MonitorFrm);
    Form1.AttachRegisters(RegistersFrm);
}
