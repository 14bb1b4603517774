// mbtester-screenshots: the pictures of the documentation, taken of the
// program's own windows. A tool for scripts/screenshots.sh; not shipped.
//
//   mbtester-screenshots WORKDIR OUTDIR
//
// Builds the windows of mbtester as the program does, working in WORKDIR
// (its settings.ini chooses the line; the script prepares the demo line of
// mbsim there), clicks "Начать" once the main window is up, saves the main
// window as OUTDIR/main-window.png and the settings dialog as
// OUTDIR/settings-dialog.png, and quits. Exits 0 when both pictures were
// saved, 1 when one was not, 2 on wrong arguments.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/Program.h"

namespace {

bool TakeScreenshots(Program& program, const QDir& outDir) {
    // A real click, so the picture shows what a user gets.
    program.Form1.findChild<QPushButton*>(QStringLiteral("StartScanBtn"))->click();
    QCoreApplication::processEvents();
    bool saved = program.Form1.grab().save(outDir.filePath(QStringLiteral("main-window.png")));

    TSettings01Frm& dialog = program.Settings01Frm;
    const LinkSettings& s = dialog.Settings();
    dialog.SettingsToControls(s.port, s.baudrate, s.bytesize, s.parity, s.stopbit, s.register_,
                              s.timeout, s.t15, s.t35);
    dialog.show();
    QCoreApplication::processEvents();
    saved = dialog.grab().save(outDir.filePath(QStringLiteral("settings-dialog.png"))) && saved;
    dialog.hide();
    return saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mbtester-screenshots WORKDIR OUTDIR\n");
        return 2;
    }
    QApplication application(argc, argv);
    const QString workDir = QString::fromLocal8Bit(argv[1]);
    // OUTDIR is taken before the change of folder, so a relative one means
    // what the caller meant.
    const QDir outDir(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
    QDir().mkpath(outDir.path());
    if (!QDir::setCurrent(workDir)) {
        std::fprintf(stderr, "mbtester-screenshots: no folder %s\n", argv[1]);
        return 2;
    }

    Program program;
    program.Form1.show();
    bool saved = false;
    QTimer::singleShot(300, &program.Form1, [&] {
        saved = TakeScreenshots(program, outDir);
        QCoreApplication::quit();
    });
    QApplication::exec();
    return saved ? 0 : 1;
}
