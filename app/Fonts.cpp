#include "app/Fonts.h"

#include <QStringList>

QFont FontOf(FontRole role) {
    const FontSpec spec = FontSpecOf(role);
    QStringList families;
    for (const char* face : spec.faces) families << QString::fromLatin1(face);
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(spec.pixels);
    font.setBold(spec.bold);
    return font;
}
