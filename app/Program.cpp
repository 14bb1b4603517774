#include "app/Program.h"

#include <utility>

Program::Program(PortFactory portFactory, std::string settingsFile)
    : Form1(settingsFile),
      Settings01Frm(&Form1, settingsFile),
      Journal("."),
      Master(Settings01Frm.Settings(), Journal, Form1,
             portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile)),
      Operations(Form1, Settings01Frm.Settings(), Master, Journal, settingsFile) {
    Form1.Attach(Operations, Master, Settings01Frm);
}
