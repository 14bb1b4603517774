#include "app/Screenshots.h"

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include "app/Program.h"

bool ScheduleScreenshots(Program& program) {
    const QString folder = qEnvironmentVariable("MBTESTER_SCREENSHOT_DIR");
    if (folder.isEmpty()) return false;
    QTimer::singleShot(300, &program.Form1, [&program, folder] {
        // A real click, so the picture shows what a user gets.
        program.Form1.findChild<QPushButton*>(QStringLiteral("StartScanBtn"))->click();
        QCoreApplication::processEvents();
        program.Form1.grab().save(QDir(folder).filePath(QStringLiteral("main-window.png")));

        TSettings01Frm& dialog = program.Settings01Frm;
        dialog.SettingsToControls(
            dialog.Settings().port, dialog.Settings().baudrate, dialog.Settings().bytesize,
            dialog.Settings().parity, dialog.Settings().stopbit, dialog.Settings().register_,
            dialog.Settings().timeout, dialog.Settings().t15, dialog.Settings().t35);
        dialog.show();
        QCoreApplication::processEvents();
        dialog.grab().save(QDir(folder).filePath(QStringLiteral("settings-dialog.png")));
        dialog.hide();
        QCoreApplication::quit();
    });
    return true;
}
