#include "app/Fonts.h"

#include <QStringList>

namespace {

const QStringList& TahomaFamilies() {
    static const QStringList families{QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")};
    return families;
}

}  // namespace

// 8 pt is 11 pixels on the 96 dpi screens the layout is made for; pixels
// keep the fixed layout intact on screens that report another resolution.
QFont WindowFont() {
    QFont font;
    font.setFamilies(TahomaFamilies());
    font.setPixelSize(11);
    return font;
}

QFont PanelLabelFont() {
    QFont font;
    font.setFamilies(TahomaFamilies());
    font.setPixelSize(13);
    return font;
}

QFont HeadingFont() {
    QFont font = WindowFont();
    font.setBold(true);
    return font;
}

QFont EventHeadingFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

QFont FontOf(FontRole role) {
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
