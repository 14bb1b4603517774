/*
 * Installs Qt's Russian texts and the windows' font for the application, and remembers the
 * previous font to restore it; a failed load only leaves translated_ false.
 */
#include "app/QtRussian.h"

#include <QApplication>
#include <QLibraryInfo>

#include "app/Fonts.h"

QtRussian::QtRussian() : before_(QApplication::font()) {
    translated_ = translator_.load(QStringLiteral("qtbase_ru"),
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                  QCoreApplication::installTranslator(&translator_);
    QApplication::setFont(FontOf(FontRole::Window));
}

QtRussian::~QtRussian() {
    QApplication::setFont(before_);
    // QTranslator's destructor takes it out of the application.
}
