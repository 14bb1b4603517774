#include "app/Fonts.h"

#include <QStringList>

#include "ui/DpiScale.h"

QFont FontOf(FontRole role) {
    const FontFace face = FontFaceOf(role);
    QStringList families;
    for (const char* name : face.faces) families << QString::fromLatin1(name);
    QFont font;
    font.setFamilies(families);
    // Qt scales its pixels by the screen itself (QT_SCALE_FACTOR, the
    // screen's ratio): the layout's 96 dpi height is the one to give it.
    font.setPixelSize(FontPixels(face, kLayoutDpi));
    font.setBold(face.bold);
    return font;
}
