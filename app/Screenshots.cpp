// mbtester-screenshots: the pictures of the documentation, taken of the
// program's own windows. A tool for scripts/screenshots.sh; not shipped.
//
//   mbtester-screenshots WORKDIR OUTDIR
//
// Builds the windows of mbtester as the program does, working in WORKDIR
// (its settings.ini chooses the line; the script prepares the demo line of
// mbsim there), clicks "Начать" once the main window is up, saves the main
// window as OUTDIR/main-window.png and the settings dialog as
// OUTDIR/settings-dialog.png, then runs a line-settings search over the scan
// range (9600 and 19200 baud, no and odd parity, one and two stop bits,
// 50 ms) and saves its dialog as OUTDIR/line-search-dialog.png, then polls
// the thermostat's input registers (device 1) in "Регистры устройства" with
// its temperature on the trend for a few seconds and saves that window as
// OUTDIR/register-window.png, then listens to the line's tap in "Монитор
// линии" for a few seconds, where the demo's second master polls, and saves
// that window as OUTDIR/monitor-window.png, and quits. Exits 0 when all five
// pictures were saved, 1 when one was not, 2 on wrong arguments.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <cstdio>

#include "app/Program.h"
#include "app/QtRussian.h"

namespace {

template <class Widget>
Widget* Child(QWidget& window, const char* name) {
    return window.findChild<Widget*>(QString::fromLatin1(name));
}

// The thermostat's input registers as an engineer sets them up: a read to
// lay the rows out, the types of its values, the temperature on the trend,
// then a poll that a timer stops once the picture is taken.
bool SaveRegisterWindow(Program& program, const QDir& outDir) {
    TRegistersFrm& window = program.RegistersFrm;
    window.Open();
    Child<QComboBox>(window, "SlaveAddress")->setEditText(QStringLiteral("1"));
    Child<QComboBox>(window, "RegisterTable")->setCurrentIndex(1);  // input registers
    Child<QLineEdit>(window, "RegisterCount")->setText(QStringLiteral("14"));
    Child<QPushButton>(window, "RegistersStartBtn")->click();
    auto* rows = Child<QTableWidget>(window, "RegisterRows");
    auto* type = Child<QComboBox>(window, "ValueType");
    // Row by row as the rows merge: 0 f32, 2 u32, 4 u32, 8 str.
    const std::pair<int, const char*> types[] = {{0, "f32"}, {1, "u32"}, {2, "u32"}, {5, "str"}};
    for (const auto& [row, name] : types) {
        rows->selectRow(row);
        type->setCurrentText(QString::fromLatin1(name));
    }
    rows->selectRow(0);
    Child<QPushButton>(window, "TrendBtn")->click();
    Child<QComboBox>(window, "PollInterval")->setEditText(QStringLiteral("0,2 с"));
    bool saved = false;
    QTimer::singleShot(6000, &window, [&] {
        saved = window.grab().save(outDir.filePath(QStringLiteral("register-window.png")));
        window.Stop();
    });
    // Returns when the timer has stopped the poll.
    Child<QPushButton>(window, "RegistersStartBtn")->click();
    window.hide();
    return saved;
}

// The line's traffic as the monitor shows it after a few seconds, then
// stopped as a user stops it; the summary is then filled too.
bool SaveMonitorWindow(Program& program, const QDir& outDir) {
    TMonitorFrm& window = program.MonitorFrm;
    bool saved = false;
    QTimer::singleShot(5000, &window, [&] {
        Child<QPushButton>(window, "MonitorStopBtn")->click();
        QTimer::singleShot(300, &window, [&] {
            saved = window.grab().save(outDir.filePath(QStringLiteral("monitor-window.png")));
        });
    });
    // Returns when Stop has ended the run; the picture is taken after.
    window.StartMonitor();
    const QTime until = QTime::currentTime().addMSecs(600);
    while (!saved && QTime::currentTime() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    window.hide();
    return saved;
}

bool TakeScreenshots(Program& program, const QDir& outDir) {
    // A real click, so the picture shows what a user gets.
    program.Form1.findChild<QPushButton*>(QStringLiteral("StartScanBtn"))->click();
    QCoreApplication::processEvents();
    bool saved = program.Form1.grab().save(outDir.filePath(QStringLiteral("main-window.png")));

    TSettings01Frm& dialog = program.Settings01Frm;
    dialog.FormCreate();
    dialog.show();
    QCoreApplication::processEvents();
    saved = dialog.grab().save(outDir.filePath(QStringLiteral("settings-dialog.png"))) && saved;
    dialog.hide();

    // The search as a user narrows it for a line that should be at 9600 or
    // 19200; its own clicks, so that the picture shows the real dialog.
    LineSearchDialog& search = program.LineSearch;
    const auto [first, last] = StoredSearchRange("settings.ini");
    search.findChild<QComboBox*>(QStringLiteral("SearchFrom"))->setCurrentIndex(first - 1);
    search.findChild<QComboBox*>(QStringLiteral("SearchTo"))->setCurrentIndex(last - 1);
    for (int32_t rate : kSearchRates) {
        search.findChild<QCheckBox*>(QStringLiteral("Rate%1").arg(rate))
            ->setChecked(rate == 9600 || rate == 19200);
    }
    search.findChild<QCheckBox*>(QStringLiteral("ParityE"))->setChecked(false);
    search.findChild<QLineEdit*>(QStringLiteral("SearchTimeout"))->setText(QStringLiteral("50"));
    search.show();
    search.findChild<QPushButton*>(QStringLiteral("StartBtn"))->click();
    QCoreApplication::processEvents();
    saved = search.grab().save(outDir.filePath(QStringLiteral("line-search-dialog.png"))) && saved;
    search.hide();
    saved = SaveRegisterWindow(program, outDir) && saved;
    return SaveMonitorWindow(program, outDir) && saved;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mbtester-screenshots WORKDIR OUTDIR\n");
        return 2;
    }
    QApplication application(argc, argv);
    const QtRussian russian;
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
