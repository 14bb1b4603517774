#include "app/Program.h"

#include <utility>

Program::Program(PortFactory portFactory, std::string settingsFile)
    : Form1(settingsFile),
      Settings01Frm(&Form1, settingsFile),
      Journal("."),
      Ports(portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile)),
      Master(Settings01Frm.Settings(), Journal, Form1, Ports),
      Operations(Form1, Settings01Frm.Settings(), Master, Journal, settingsFile, Ports),
      LineSearch(&Form1, Operations, Settings01Frm, settingsFile) {
    Form1.Attach(Operations, Master, Settings01Frm, LineSearch);
}
