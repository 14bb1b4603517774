#include "win32/Program.h"

#include <utility>

#include "win32/WindowEventPump.h"

Program::Program(PortFactory portFactory, std::string settingsFile)
    : Form1(settingsFile),
      Settings01Frm(Form1.Handle(), settingsFile),
      Journal("."),
      Master(Settings01Frm.Settings(), Journal, Form1,
             portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile)),
      Operations(Form1, Settings01Frm.Settings(), Master, Journal, settingsFile) {
    Form1.Attach(Operations, Master, Settings01Frm);
}

int RunMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchWindowMessage(message);
    return static_cast<int>(message.wParam);
}
