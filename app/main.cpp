// mbtester: tests and services Modbus RTU slave devices on one serial line.
// Works in the current folder (settings.ini, Log_*.txt), or with
// --user-folder in the user's own folder; --help. The start follows
// ui/Startup.h; here Qt takes its own options out of the command line, and a
// start without a display ends as app/QtStart.h says.
#include <QApplication>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/ErrorReport.h"
#include "app/MessageBoxes.h"
#include "app/Program.h"
#include "app/QtRussian.h"
#include "app/QtStart.h"
#include "ui/BoxTexts.h"
#include "ui/Startup.h"

namespace {

std::vector<std::string> Arguments(int argc, char* argv[]) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return arguments;
}

class QtShell : public StartShell {
public:
    QtShell(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    ToolkitOptions Options() const override { return {"ключи Qt", "-platform offscreen"}; }

    std::vector<std::string> StartToolkit(std::vector<std::string> arguments) override {
        std::optional<QtStartGuard> start(std::in_place, std::move(arguments));
        application_.emplace(argc_, argv_);  // takes Qt's own options out of argv
        start.reset();
        russian_.emplace();
        return Arguments(argc_, argv_);
    }

    void Tell(StartMessage kind, const std::string& text) override {
        switch (kind) {
            case StartMessage::smHelp:
                std::fputs(text.c_str(), stdout);
                break;
            case StartMessage::smUsageError:
                std::fputs(text.c_str(), stderr);
                break;
            case StartMessage::smFolderError:
                // Started from the menu nobody reads stderr.
                std::fprintf(stderr, "mbtester: %s\n", text.c_str());
                RunMessageBox(nullptr, QMessageBox::Critical, QString::fromUtf8(kProgramTitle),
                              QString::fromStdString(text), QMessageBox::Ok);
                break;
        }
    }

    void RunWindow() override {
        Program program;
        program.Form1.show();
        QApplication::exec();
    }

    void ReportError(const std::string& text) override {
        ShowException(nullptr, QString::fromUtf8(text));
    }

private:
    int& argc_;
    char** argv_;
    std::optional<QApplication> application_;
    std::optional<QtRussian> russian_;  // ends before the application
};

}  // namespace

int main(int argc, char* argv[]) {
    QtShell shell(argc, argv);
    return RunStart(Arguments(argc, argv), shell);
}
