// PortChoice: the list of a settings dialog's port or device choice, the same
// for the Win32 dialog (its COM port list) and the Qt dialog (its device
// list): the ports the system has now (serial/PresentPorts.h), in their
// order, and the port the settings name, selected. A configured port that
// is not present is still offered, first, marked as absent, so that opening
// and confirming the dialog never changes the setting behind the user's back
// (an unplugged adapter, a link, a pty); a list holds it once however many
// times the system lists it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serial/PresentPorts.h"

struct PortChoiceItem {
    int32_t number = 0;  // the COM number on Windows; 0 on Linux
    std::string device;  // what it opens: "COM12", "/dev/ttyUSB0"
    std::string text;  // what the list shows: the system's name, or "COM5 (нет в системе)"
    bool present = true;
};

struct PortChoice {
    std::vector<PortChoiceItem> items;
    int selected = -1;  // the index of the configured port; -1 when none is configured
};

// The list for `present` (PresentSerialPorts()) and the port the settings
// name, `configured` (its number and device; an empty device for none).
PortChoice MakePortChoice(const std::vector<PresentPort>& present, const PresentPort& configured);

// The configured port of a COM number on Windows ("COM12"); an empty device
// for a number below 1 (a hand-edited settings file).
PresentPort ComPortOfNumber(int32_t number);
