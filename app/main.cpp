// mbtester: tests and services Modbus RTU slave devices on one serial line.
// Takes no arguments; works in the current folder (settings.ini, Log_*.txt).
#include <QApplication>

#include "app/ErrorReport.h"
#include "app/Program.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    try {
        Program program;
        program.Form1.show();
        QApplication::exec();
    } catch (const std::exception& error) {
        ShowException(nullptr, QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(nullptr, QString());
    }
    // The program ends with 0 whatever happened.
    return 0;
}
