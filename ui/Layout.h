// Layout: the vocabulary of the windows' layout tables (MainLayout.h and the
// dialogs' own), written once for every toolkit.
//
// A table says what kind of control stands where, with which text, name and
// font; each toolkit turns a kind into its own widget (a Qt QComboBox, a
// Win32 COMBOBOX) and places it at the same pixels. Rectangles are in the
// window's client coordinates, in pixels at 96 dpi, as both windows have them.
#pragma once

#include <cstdint>

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What a table entry is.
enum class ControlKind : uint8_t {
    Heading,       // bold text, left-aligned, vertically centred
    GroupHeading,  // bold text, centred in its group's frame
    Label,         // plain text beside a drop-down list, vertically centred
    DropDown,      // a list-only drop-down list, empty until filled
    AddressList,   // a list-only drop-down list of the addresses "1".."255"
    Button,        // a push button
    ListBox,       // a list of lines with scroll bars
    ResultField,   // red text on the tooltip colour, word-wrapped (the result of an operation)
    EventHeading,  // the event box's heading: the event font, greyed
    EventBox,      // one line high, greyed, takes no input, no scroll bars
    GroupFrame,    // an etched frame drawn around a group of controls
    Divider,       // an etched horizontal line
};

// The fonts a table names (each toolkit has its own of each).
enum class FontRole : uint8_t {
    Window,        // the text of every window: Tahoma 8 pt (11 px)
    Heading,       // the window font in bold
    EventHeading,  // Arial bold 11 px
    PanelLabel,    // Tahoma 13 px
};

// The font a kind of control is drawn in.
constexpr FontRole FontRoleOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::Heading:
        case ControlKind::GroupHeading:
            return FontRole::Heading;
        case ControlKind::EventHeading:
            return FontRole::EventHeading;
        default:
            return FontRole::Window;
    }
}
