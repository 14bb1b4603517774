#include "win32/Fonts.h"

namespace {

// A negative height asks for the character height in pixels, as the layout
// is drawn for: 8 pt is 11 px on the 96 dpi screens it was made for.
HFONT Make(int pixels, int weight, const wchar_t* face) {
    return CreateFontW(-pixels, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, face);
}

}  // namespace

HFONT WindowFont() {
    static const HFONT font = Make(11, FW_NORMAL, L"Tahoma");
    return font;
}

HFONT PanelLabelFont() {
    static const HFONT font = Make(13, FW_NORMAL, L"Tahoma");
    return font;
}

HFONT HeadingFont() {
    static const HFONT font = Make(11, FW_BOLD, L"Tahoma");
    return font;
}

HFONT EventHeadingFont() {
    static const HFONT font = Make(11, FW_BOLD, L"Arial");
    return font;
}

HFONT FontOf(FontRole role) {
    switch (role) {
        case FontRole::Heading:
            return HeadingFont();
        case FontRole::EventHeading:
            return EventHeadingFont();
        case FontRole::PanelLabel:
            return PanelLabelFont();
        case FontRole::Window:
            break;
    }
    return WindowFont();
}
