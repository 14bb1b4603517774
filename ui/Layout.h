// Layout: the vocabulary of the windows' layout tables (MainLayout.h and the
// dialogs' own), written once for every toolkit.
//
// A table says what kind of control stands where, with which text, name and
// font; each toolkit turns a kind into its own widget (a Qt QComboBox, a
// Win32 COMBOBOX) and places it at the same pixels. Rectangles are in the
// window's client coordinates, in pixels at 96 dpi (kLayoutDpi), at the size
// the window was drawn for; anchors say where they go when the window is
// larger, and ui/DpiScale.h what they become on a screen of another
// resolution.
#pragma once

#include <cstdint>
#include <span>

// The resolution the layout's pixels are drawn for.
inline constexpr int kLayoutDpi = 96;

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

// Which edges of the window's client area a control follows when the window
// is resized, as anchors in a form designer: a control anchored left and
// right keeps both distances and grows with the window's width; anchored
// right only, it moves with the right edge at its width; anchored on
// neither side, it keeps its place in the middle (it moves by half the
// growth). Likewise top and bottom. (ui/Anchors.h does the arithmetic.)
enum Anchor : uint8_t {
    akLeft = 1,
    akTop = 2,
    akRight = 4,
    akBottom = 8,
};
using Anchors = uint8_t;
inline constexpr Anchors kAnchorTopLeft = akLeft | akTop;  // stays where it was drawn
inline constexpr Anchors kAnchorAll = akLeft | akTop | akRight | akBottom;  // grows both ways
inline constexpr Anchors kAnchorAlongTop = akLeft | akTop | akRight;        // wider, stays on top
inline constexpr Anchors kAnchorAlongBottom = akLeft | akRight | akBottom;  // wider, goes down
inline constexpr Anchors kAnchorTopRight = akTop | akRight;                 // moves with the right edge

// What a table entry is.
enum class ControlKind : uint8_t {
    Heading,       // bold text, left-aligned, vertically centred
    GroupHeading,  // bold text, centred in its group's frame
    Label,         // plain text beside a drop-down list, vertically centred
    DropDown,      // a list-only drop-down list, empty until filled
    AddressList,   // a list-only drop-down list of addresses (ui/AddressList.h), filled by the presenter
    Button,        // a push button
    ListBox,       // a list of lines with scroll bars
    ResultField,   // red text on the tooltip colour, word-wrapped (the result of an operation)
    EventHeading,  // the event box's heading: the event font, greyed
    EventBox,      // one line high, drawn enabled, takes no input, no scroll bars
    GroupFrame,    // an etched frame drawn around a group of controls
    Divider,       // an etched horizontal line
};

// The fonts a table names; FontFaceOf says what each is, and each toolkit
// only turns that into its own font object (app/Fonts.h, win32/Fonts.h).
enum class FontRole : uint8_t {
    Window,        // the text of every window: Tahoma 8 pt (11 px at 96 dpi)
    Heading,       // the window font in bold
    EventHeading,  // Arial bold 8 pt
    PanelLabel,    // Tahoma 10 pt (13 px at 96 dpi)
};

// A font of the layout. `faces` starts with the face asked for, then the
// faces of similar width that stand in where it is not installed, in order
// (a system with a font mapper of its own, Windows, asks for the first
// only). The size is in points, the character height: at the layout's
// 96 dpi, 8 pt is 11 px (ui/DpiScale.h FontPixels gives it at any
// resolution).
struct FontFace {
    std::span<const char* const> faces;
    int points;
    bool bold;
};

inline constexpr const char* kTahomaFaces[] = {"Tahoma", "Liberation Sans", "Arial",
                                               "DejaVu Sans"};
inline constexpr const char* kArialFaces[] = {"Arial", "Liberation Sans"};

constexpr FontFace FontFaceOf(FontRole role) {
    switch (role) {
        case FontRole::Heading:
            return {kTahomaFaces, 8, true};
        case FontRole::EventHeading:
            return {kArialFaces, 8, true};
        case FontRole::PanelLabel:
            return {kTahomaFaces, 10, false};
        case FontRole::Window:
            break;
    }
    return {kTahomaFaces, 8, false};
}

// The font of a list's emphasised line (a find among the results).
inline constexpr FontRole kEmphasisedLineFont = FontRole::Heading;

// How many items an open drop-down list shows before it scrolls.
inline constexpr int kDropDownVisibleItems = 16;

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
