// The window "Монитор линии" on the simulated line in this process: the bus
// on its pseudo-terminal, its tap mapped to COM3 in settings.ini, and a
// master thread working the line while the window listens. Also: no start
// during an operation, a port that fails, and "Выход" while it listens.
#include <fcntl.h>
#include <unistd.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <atomic>
#include <chrono>
#include <thread>

#include "WindowHarness.h"
#include "sim/LineTap.h"
#include "sim/PtyBus.h"
#include "sim/SimAnswer.h"
#include "sim/SimIni.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// Builds a Modbus read of holding registers, function 3, with both numbers high byte first.
// Register 1000 is 0x03E8 and goes out as 03 E8; a count of 1 goes out as 00 01.
Bytes ReadRequest(uint8_t slave, uint16_t first, uint16_t count) {
    return MakeFrame(slave, {0x03, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
                             static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
}

// Holds the line that the window listens to. Two threads meet here: the test thread runs the
// window and sets listening_, while master_ waits for that flag, sends the requests and sets
// done_.
class MonitorWindowTest : public WindowTest {
public:
    void SetUp() override {
        WindowTest::SetUp();
        BusConfig config = DemoConfig();
        // Answers 50 ms after a request: a gap no load on the machine blurs.
        config.frameGapMs = 50;
        std::string error;
        // The tap is started first, because the bus is given it before starting and copies its
        // traffic there from the beginning.
        tap_ = std::make_shared<LineTap>();
        ASSERT_TRUE(tap_->Start("", &error)) << error;
        bus_ = std::make_unique<PtyBus>(std::make_shared<DeviceBus>(config));
        bus_->SetTap(tap_);
        ASSERT_TRUE(bus_->Start("", &error)) << error;
    }
    void TearDown() override {
        // The thread uses bus_ and the flags, so it has to end before anything is taken down.
        // Tests that never call WorkTheLine leave it unjoinable. The window is closed next, and
        // only then the bus and the tap it feeds.
        if (master_.joinable()) master_.join();
        WindowTest::TearDown();
        bus_->Stop();
        tap_->Stop();
    }

    // COM3 is the tap; the monitor's silence is the line's t3.5.
    std::string TapSettings() const {
        // With t35=0 the pause that ends a frame is worked out from the line settings, which the
        // state text in the first test shows as 3.646 ms.
        return "[ports]\ncom3=" + tap_->SlavePath() + "\n[modbus]\nt35=0\n";
    }
    // Once the window's monitor listens (listening_), sends `requests` from a
    // thread as a master would, one every 150 ms. The first goes a little
    // later: a request sent while the new window still paints would be read
    // with its answer, as one frame.
    void WorkTheLine(std::vector<Bytes> requests) {
        master_ = std::thread([this, requests = std::move(requests)] {
            // The deadline keeps the join in TearDown from hanging when the monitor never starts
            // listening.
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (!listening_ && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(100ms);
            // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the
            // process. O_NONBLOCK lets the read below return at once when a slave has not
            // answered.
            int fd = open(bus_->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            for (const Bytes& request : requests) {
                [[maybe_unused]] ssize_t n = write(fd, request.data(), request.size());
                // The pause is longer than the 50 ms answer delay, so the answer is complete
                // before the next request and the monitor sees them as separate frames.
                std::this_thread::sleep_for(150ms);
                uint8_t answer[256];
                // Empties the master's side of the line; the content is not checked here, since
                // the test looks at what the monitor shows.
                n = read(fd, answer, sizeof answer);
            }
            close(fd);
            // Set last, after the pause that follows the final request, so a test that sees it
            // knows that no more traffic will come.
            done_ = true;
        });
    }
    QAction* Action(const char* name) {
        return program_->Form1.findChild<QAction*>(QString::fromLatin1(name));
    }
    template <class T>
    T* MonitorChild(const char* name) {
        T* child = program_->MonitorFrm.findChild<T*>(QString::fromLatin1(name));
        // EXPECT and not ASSERT, because gtest's fatal assertions can only be used in functions
        // that return void.
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QStringList Row(int row) {
        auto* table = MonitorChild<QTableWidget>("FrameTable");
        QStringList cells;
        // A cell without an item reads as an empty string, so the list has one entry per column
        // and can be compared by position.
        for (int column = 0; column < table->columnCount(); ++column)
            cells << (table->item(row, column) ? table->item(row, column)->text() : QString());
        return cells;
    }
    // True only when all three are enabled, so a false result means that at least one of them is
    // off.
    bool OperationButtonsEnabled() {
        return Child<QPushButton>("StartScanBtn")->isEnabled() &&
               Child<QPushButton>("ResetBtn")->isEnabled() && Action("LineMonitor")->isEnabled();
    }

    std::shared_ptr<LineTap> tap_;
    std::unique_ptr<PtyBus> bus_;
    std::thread master_;
    std::atomic<bool> listening_{false};
    std::atomic<bool> done_{false};
};

TEST_F(MonitorWindowTest, ShowsTheLineLiveUntilStop) {
    // The system port factory makes the program open the path mapped to COM3, here the tap,
    // instead of the in-process line.
    Start(TapSettings(), SystemPortFactory("settings.ini"));
    WorkTheLine({ReadRequest(1, 1000, 1), ReadRequest(4, 1000, 1), ReadRequest(9, 1000, 1)});
    bool buttonsOffWhileListening = false;
    int rowsSeenLive = 0;
    WhenTrue stopOnceSeen([&] {
        if (program_->Core.Line.Holder() != LineHolder::lhMonitor) return false;
        // Holding the line is not enough: the master is let go only when the state text shows that
        // the monitor is running, otherwise the first request could be missed.
        if (MonitorChild<QLabel>("MonitorState")->text().startsWith("Монитор линии:"))
            listening_ = true;
        buttonsOffWhileListening = !OperationButtonsEnabled() &&
                                   !MonitorChild<QPushButton>("MonitorStartBtn")->isEnabled();
        rowsSeenLive = MonitorChild<QTableWidget>("FrameTable")->rowCount();
        // Stops only when the master has finished and five rows are visible: three requests and
        // two answers, since slave 9 stays silent. The values kept in the outer variables are
        // those of this last look.
        if (!done_ || rowsSeenLive < 5) return false;
        MonitorChild<QPushButton>("MonitorStopBtn")->click();
        return true;
    });
    Action("LineMonitor")->trigger();  // returns when the monitor has stopped

    EXPECT_TRUE(stopOnceSeen.Fired());
    EXPECT_TRUE(buttonsOffWhileListening);
    EXPECT_EQ(rowsSeenLive, 5) << "the rows came while it listened";
    EXPECT_TRUE(program_->MonitorFrm.isVisible());
    ASSERT_EQ(MonitorChild<QTableWidget>("FrameTable")->rowCount(), 5);
    const QStringList expected[] = {
        {"-", "запрос", "1", "3", "рег. 1000, кол-во 1", "ок"},
        {"", "ответ", "1", "3", "байт 2, значения: 1", "ок"},
        {"", "запрос", "4", "3", "рег. 1000, кол-во 1", "ок"},
        {"", "ответ", "4", "3", "исключение 4: отказ устройства", "ок"},
        {"", "запрос", "9", "3", "рег. 1000, кол-во 1", "ок"},
    };
    for (int row = 0; row < 5; ++row) {
        QStringList cells = Row(row);
        SCOPED_TRACE(cells.join(" | ").toStdString());
        EXPECT_FALSE(cells[0].isEmpty()) << "time";
        // Only the first row has a fixed gap text, "-", because no frame precedes it. The other
        // gaps are blanked, and mid(1) drops the time column, which is checked only for being
        // filled.
        if (row > 0) cells[1] = "";  // the gaps depend on the machine
        EXPECT_EQ(cells.mid(1), expected[row]);
    }
    const QString state = MonitorChild<QLabel>("MonitorState")->text();
    // At 9600 bit/s with 8N1 a character takes 10 bits, so 3.5 characters last 35 / 9600 s, or
    // 3.646 ms.
    EXPECT_TRUE(state.startsWith("Монитор линии: порт 3 (" + QString::fromStdString(
                                                                  tap_->SlavePath()) +
                                 "), 9600 бит/с, 8N1, конец кадра после паузы 3.646 мс"))
        << state.toStdString();
    EXPECT_TRUE(state.contains("Итог: остановлено")) << state.toStdString();
    // Three requests less two answers leave one without an answer, the one to slave 9. The
    // exception from slave 4 counts as an answer and not as an error.
    EXPECT_TRUE(state.contains("кадров 5, ошибок CRC 0, запросов 3, ответов 2, запросов без "
                               "ответа 1"))
        << state.toStdString();
    EXPECT_TRUE(OperationButtonsEnabled());
    EXPECT_TRUE(MonitorChild<QPushButton>("MonitorStartBtn")->isEnabled());
    EXPECT_FALSE(MonitorChild<QPushButton>("MonitorStopBtn")->isEnabled());
    EXPECT_TRUE(program_->Core.Line.IsFree());
}

TEST_F(MonitorWindowTest, DoesNotStartWhileAnOperationRuns) {
    Start();  // the in-process simulated line for the scan
    ScanRange(1, 3);
    bool actionOffDuringScan = false;
    bool refusedDuringScan = false;
    WhenTrue tryDuringScan([&] {
        if (program_->Core.Line.Holder() != LineHolder::lhOperation) return false;
        actionOffDuringScan = !Action("LineMonitor")->isEnabled();
        // Calling the method directly gets past the disabled menu action, so this checks that the
        // monitor itself refuses while an operation holds the line.
        program_->MonitorFrm.StartMonitor();  // as its own "Начать" would
        refusedDuringScan = program_->Core.Line.Holder() != LineHolder::lhMonitor &&
                            MonitorChild<QLabel>("MonitorState")->text().startsWith("Идёт операция");
        return true;
    });
    Click("StartScanBtn");
    EXPECT_TRUE(tryDuringScan.Fired());
    EXPECT_TRUE(actionOffDuringScan);
    EXPECT_TRUE(refusedDuringScan);
    // In the range 1 to 3 only addresses 1 and 3 report their own number, so two entries mean that
    // the refused start cost the scan nothing.
    EXPECT_EQ(Lines("SuccessScan").size(), 2) << "the scan went on undisturbed";
    EXPECT_TRUE(Action("LineMonitor")->isEnabled());
}

TEST_F(MonitorWindowTest, PortThatFailsIsExplained) {
    Start("[ports]\ncom3=/dev/mbt-no-such-tty\n", SystemPortFactory("settings.ini"));
    // The open fails, so this returns without any listening and needs no predicate to stop it. The
    // line must be free again afterwards, or later operations would stay locked out.
    Action("LineMonitor")->trigger();
    EXPECT_TRUE(program_->Core.Line.IsFree());
    EXPECT_EQ(MonitorChild<QLabel>("MonitorState")->text(),
              "ошибка ввода-вывода: порт 3 (/dev/mbt-no-such-tty): Нет устройства "
              "/dev/mbt-no-such-tty: выберите порт в настройках (No such file or directory)");
    EXPECT_TRUE(OperationButtonsEnabled());
}

TEST_F(MonitorWindowTest, ExitWhileListeningStopsItThenCloses) {
    Start(TapSettings(), SystemPortFactory("settings.ini"));
    // Starts as true so that the check below fails if the predicate never gets to look at the
    // window.
    bool closedAtOnce = true;
    WhenTrue exitWhileListening([&] {
        if (program_->Core.Line.Holder() != LineHolder::lhMonitor) return false;
        Action("N2")->trigger();
        // Read right after the exit command, while the monitor is still running underneath this
        // predicate. The window may be hidden only after the monitor has let go of the line.
        closedAtOnce = !program_->Form1.isVisible();
        return true;
    });
    Action("LineMonitor")->trigger();
    EXPECT_TRUE(exitWhileListening.Fired());
    EXPECT_FALSE(closedAtOnce) << "the window closed under the running monitor";
    EXPECT_TRUE(program_->Core.Line.IsFree());
    EXPECT_FALSE(program_->Form1.isVisible());
    EXPECT_FALSE(program_->MonitorFrm.isVisible());
}

}  // namespace
