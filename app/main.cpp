// mbtester: tests and services Modbus RTU slave devices on one serial line.
// Works in the current folder (settings.ini, Log_*.txt), or with
// --user-folder in the user's own folder; --help. The command line and the
// folder follow ui/StartOptions.h; here Qt takes its own options out first,
// and a start without a display ends as app/QtStart.h says.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/ErrorReport.h"
#include "app/MessageBoxes.h"
#include "app/Program.h"
#include "app/QtStart.h"
#include "ui/BoxTexts.h"
#include "ui/StartOptions.h"

namespace {

std::vector<std::string> Arguments(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before QApplication, which gives up without a display.
    if (HelpRequested(Arguments(argc, argv))) {
        std::fputs(StartUsageText({"ключи Qt", "-platform offscreen"}).c_str(), stdout);
        return kStartExitOk;
    }
    std::optional<QtStartGuard> start(std::in_place, Arguments(argc, argv));
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    start.reset();
    const StartOptions options = ParseStartOptions(Arguments(argc, argv));
    if (!options.error.empty()) {
        std::fputs(StartUsageErrorText(options).c_str(), stderr);
        return kStartExitUsage;
    }
    if (options.userFolder) {
        std::string error;
        if (!EnterFolder(UserFolder(), &error)) {
            // Started from the menu nobody reads stderr.
            const std::string text = FolderErrorText(error);
            std::fprintf(stderr, "mbtester: %s\n", text.c_str());
            RunMessageBox(nullptr, QMessageBox::Critical, QString::fromUtf8(kProgramTitle),
                          QString::fromStdString(text), QMessageBox::Ok);
            return kStartExitFailed;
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
    return kStartExitOk;
}
