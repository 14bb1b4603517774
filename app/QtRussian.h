// QtRussian: what Qt draws by itself (the buttons of its boxes, its file
// dialog, the context menu of an edit) in the program's language and in the
// windows' font.
//
// Qt's own texts are English in the library and translated in Qt's
// translation files; Debian ships them in qt6-translations-l10n
// (qtbase_ru.qm in QLibraryInfo::path(QLibraryInfo::TranslationsPath)), on
// which the package depends. The program speaks Russian whatever the user's
// locale, so the Russian file is loaded, not the locale's. The windows set
// their font from the layout (ui/Layout.h FontRole::Window); the
// application's font becomes the same, so that a message box or a file
// dialog, which are windows of their own and inherit no window's font, look
// like the rest.
#pragma once

#include <QFont>
#include <QTranslator>

// Made after QApplication and destroyed before it. While alive, the
// translation is installed (when its file was found) and the application's
// font is the windows'; its end puts back Qt's texts and the font before.
class QtRussian {
public:
    QtRussian();
    ~QtRussian();
    QtRussian(const QtRussian&) = delete;
    QtRussian& operator=(const QtRussian&) = delete;

    // False when Qt's Russian translation was not found: Qt's own texts stay
    // English, the rest works.
    bool Translated() const { return translated_; }

private:
    QTranslator translator_;
    QFont before_;
    bool translated_ = false;
};
