/*
 * Builds the parts in the order the struct declares them, which matters: Master is given Journal
 * and Ports, Operations takes Master, and Handlers takes Operations.
 */
#include "ui/ProgramCore.h"

#include <utility>

ProgramCore::ProgramCore(LineOwner& line, const LinkSettings& settings, MainView& mainWindow,
                         PortFactory portFactory, const std::string& settingsFile)
    : Line(line),
      Journal("."),
      Ports(portFactory ? std::move(portFactory) : SystemPortFactory(settingsFile)),
      Master(settings, Journal, mainWindow, Ports),
      Operations(settings, Master, Journal, settingsFile, Ports, mainWindow),
      Handlers(mainWindow, Line, Operations, settingsFile) {}
