#include "app/Program.h"

#include <utility>

Program::Program(PortFactory portFactory, std::string settingsFile)
    : Form1(settingsFile),
      Settings01Frm(&Form1, settingsFile),
      Journal("."),
      Master(Settings01Frm.Settings(), Journal, Form1,
             portFactory ? portFactory : SystemPortFactory(settingsFile)),
      Operations(Form1, Settings01Frm.Settings(), Master, Journal, settingsFile),
      MonitorFrm(&Form1, Form1, Settings01Frm.Settings(), settingsFile, portFactory,
                 [this] { return Operations.Busy(); }) {
    Form1.Attach(Operations, Master, Settings01Frm);
    Form1.AttachMonitor(MonitorFrm);
}
