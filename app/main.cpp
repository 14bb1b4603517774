// mbtester: tests and services Modbus RTU slave devices on one serial line.
// Works in the current folder (settings.ini, Log_*.txt), or with
// --user-folder in the user's own folder; --help. The command line and the
// folder follow ui/StartOptions.h; here Qt takes its own options out first.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "app/ErrorReport.h"
#include "app/MessageBoxes.h"
#include "app/Program.h"
#include "ui/BoxTexts.h"
#include "ui/StartOptions.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitNoFolder = 1;
constexpr int kExitUsage = 2;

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
        return kExitOk;
    }
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    const StartOptions options = ParseStartOptions(Arguments(argc, argv));
    if (!options.error.empty()) {
        std::fprintf(stderr, "mbtester: %s\n%s\n", options.error.c_str(), StartUsageHint());
        return kExitUsage;
    }
    if (options.userFolder) {
        std::string error;
        if (!EnterFolder(UserFolder(), &error)) {
            // Started from the menu nobody reads stderr.
            const std::string text = FolderErrorText(error);
            std::fprintf(stderr, "mbtester: %s\n", text.c_str());
            RunMessageBox(nullptr, QMessageBox::Critical, QString::fromUtf8(kProgramTitle),
                          QString::fromStdString(text), QMessageBox::Ok);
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
