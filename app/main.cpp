// mbtester: tests and services Modbus RTU slave devices on one serial line.
// Works in the current folder (settings.ini, Log_*.txt), or with
// --user-folder in the user's own folder (see Program.h); --help.
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "app/ErrorReport.h"
#include "app/MessageBoxes.h"
#include "app/Program.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoFolder = 1;
constexpr int kExitUsage = 2;

QStringList Arguments(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before QApplication, which gives up without a display.
    if (HelpRequested(Arguments(argc, argv))) {
        std::fputs(StartUsageText(), stdout);
        return kExitOk;
    }
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    const StartOptions options = ParseStartOptions(Arguments(argc, argv));
    if (!options.error.isEmpty()) {
        std::fprintf(stderr, "mbtester: %s\nСправка: mbtester --help\n",
                     options.error.toLocal8Bit().constData());
        return kExitUsage;
    }
    if (options.userFolder) {
        QString error;
        if (!EnterFolder(UserFolder(qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath()),
                         &error)) {
            // Started from the menu nobody reads stderr.
            const QString text = QStringLiteral("Не удалось открыть рабочую папку: %1").arg(error);
            std::fprintf(stderr, "mbtester: %s\n", text.toLocal8Bit().constData());
            RunMessageBox(nullptr, QMessageBox::Critical, QStringLiteral("Тест Modbus устройств"),
                          text, QMessageBox::Ok);
            return kExitNoFolder;
        }
    }
    try {
        Program program;
        program.Form1.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        ShowException(nullptr, QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(nullptr, QString());
    }
    // Once it has started, the program ends with 0 whatever happened.
    return kExitOk;
}
