#include "app/Fonts.h"

#include <QStringList>

QFont FontOf(FontRole role) {
    const FontFace face = FontFaceOf(role);
    QStringList families;
    for (const char* name : face.faces) families << QString::fromLatin1(name);
    QFont font;
    font.setFamilies(families);
    font.setPixelSize(face.pixels);
    font.setBold(face.bold);
    return font;
}
