// The dialog "Поиск настроек линии" opened from the menu: a search that finds
// a device at settings other than the program's and applies them, Stop and
// closing during a search, choices it refuses, and one operation at a time.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FakePort.h"
#include "WindowHarness.h"
#include "settings/IniFile.h"

namespace {

// The helpers are public so that tables of cases can call them.
class LineSearchWindow : public WindowTest {
public:
    // Finds a widget of the dialog by its object name. A missing one is reported with its name but
    // null is still returned, so a caller that wants to go on must check it; the ASSERT in the
    // callers ends only the function or lambda it stands in.
    template <class T>
    T* SearchChild(const char* name) {
        T* child = program_->LineSearch.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Range, the rates to try (all parities and stop bits stay ticked) and
    // the time-out, as a user sets them.
    void Choose(int from, int to, const std::vector<int32_t>& rates, const char* timeout) {
        auto select = [&](const char* name, int address) {
            auto* list = SearchChild<QComboBox>(name);
            ASSERT_NE(list, nullptr);
            // The list begins with address 1 at index 0, so address 6 is index 5.
            list->setCurrentIndex(address - 1);
        };
        select("SearchFrom", from);
        select("SearchTo", to);
        // Goes through every rate the dialog offers, not just the wanted ones, so that rates left
        // ticked are cleared. An empty list of rates unticks them all.
        for (int32_t rate : kSearchRates) {
            const std::string name = "Rate" + std::to_string(rate);
            auto* box = SearchChild<QCheckBox>(name.c_str());
            ASSERT_NE(box, nullptr);
            box->setChecked(std::find(rates.begin(), rates.end(), rate) != rates.end());
        }
        SearchChild<QLineEdit>("SearchTimeout")->setText(QString::fromLatin1(timeout));
    }
    // The click runs its handler before it returns. For StartBtn that lasts until the search is
    // over, and the tests rely on it when they read the results on the next line.
    void ClickInDialog(const char* name) {
        auto* button = SearchChild<QPushButton>(name);
        ASSERT_NE(button, nullptr);
        button->click();
    }
    QStringList Results() {
        QStringList rows;
        auto* list = SearchChild<QListWidget>("SearchResults");
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        return rows;
    }
    QString Status() { return SearchChild<QLabel>("SearchStatus")->text(); }
    // Returns only when the dialog has closed again, so whatever is to happen inside must be
    // queued in modals_ beforehand.
    void OpenFromMenu() { program_->Form1.findChild<QAction*>("N4")->trigger(); }
    // True only if all five buttons and the menu command are in the given state. The call with
    // false is thus not the opposite of the call with true: with a mixture both return false.
    bool OperationButtonsEnabled(bool enabled) {
        for (const char* name :
             {"StartScanBtn", "ChangeValueBtn", "SetValueBtn", "CorrectionBtn", "ResetBtn"}) {
            if (Child<QPushButton>(name)->isEnabled() != enabled) return false;
        }
        return program_->Form1.findChild<QAction*>("N4")->isEnabled() == enabled;
    }
};

}  // namespace

// The device answers at address 7 with 19200 8E1 while the program is set to 9600 8N1, so both
// rate and parity must be found. The test follows the result from the list through Apply to the
// settings, the INI file and a real scan.
TEST_F(LineSearchWindow, FindsADeviceAtAnotherRateAndAppliesIt) {
    BusConfig config;
    DeviceConfig device;
    device.name = "7";
    device.address = device.factoryAddress = 7;
    device.baud = 19200;
    device.format = CharFormat{8, 'E', 1};
    config.devices.push_back(device);
    line_ = std::make_shared<SimLine>(std::make_shared<DeviceBus>(config));
    Start();  // the program's settings: 9600 8N1

    // The click on StartBtn does not return before the search ends, so the locked state has to be
    // observed from a check that runs meanwhile. It declines until a search is on and then looks
    // once.
    bool lockedDuringSearch = false;
    WhenTrue duringSearch([&] {
        if (!program_->LineSearch.Searching()) return false;
        lockedDuringSearch = OperationButtonsEnabled(false);
        return true;
    });
    // Collected while the dialog is open and compared after it has closed.
    QStringList results;
    QString found, selected, applied;
    modals_.Then([&](QWidget* modal) {
        ASSERT_EQ(modal, &program_->LineSearch);
        Choose(6, 8, {9600, 19200}, "20");
        ClickInDialog("StartBtn");
        results = Results();
        found = Status();
        selected = SearchChild<QListWidget>("SearchResults")->currentItem()->text();
        EXPECT_TRUE(SearchChild<QPushButton>("ApplyBtn")->isEnabled());
        ClickInDialog("ApplyBtn");
        applied = Status();
        ClickInDialog("CloseBtn");
    });
    OpenFromMenu();

    ASSERT_TRUE(modals_.Done());
    EXPECT_TRUE(lockedDuringSearch) << "operation buttons or the menu command stayed on";
    EXPECT_TRUE(OperationButtonsEnabled(true));
    // Expected at 19200 8N1, where the rate is already the device's but the parity is not.
    const QString activity =
        QStringLiteral(" - активность на линии, настройки, вероятно, неверны (адрес 7)");
    ASSERT_GE(results.size(), 4) << results.join('\n').toStdString();
    // The rate changes fastest, then the parity: both rates at 8N1, both at 8E1, and so on. The
    // device's own settings are therefore the fourth row.
    EXPECT_EQ(results.mid(0, 4),
              QStringList({"9600 8N1 - нет ответа", "19200 8N1" + activity, "9600 8E1 - нет ответа",
                           "19200 8E1 - ответил адрес 7"}));
    // The search does not end at the hit in row four; it goes on through all combinations.
    EXPECT_EQ(results.size(), 12) << "2 rates x 3 parities x 2 stop bits";
    EXPECT_EQ(found, "Найдены настройки: 19200 8E1");
    EXPECT_EQ(selected, "19200 8E1 - ответил адрес 7");
    EXPECT_EQ(applied, "Применены настройки: 19200 8E1");

    const LinkSettings& s = program_->Settings01Frm.Settings();
    // As the applied settings are 19200 8E1, parity 2 stands for even and stopbit 0 for one stop
    // bit.
    EXPECT_EQ(s.baudrate, 19200);
    EXPECT_EQ(s.parity, 2);
    EXPECT_EQ(s.stopbit, 0);
    // The default of -1 is none of the expected values, so a key missing from the file fails the
    // test.
    EXPECT_EQ(GetProfileInt("serial", "baudrate", -1, "settings.ini"), 19200);
    EXPECT_EQ(GetProfileInt("serial", "parity", -1, "settings.ini"), 2);
    EXPECT_EQ(GetProfileInt("serial", "stopbit", -1, "settings.ini"), 0);
    EXPECT_EQ(GetProfileInt("modbus", "timeout", -1, "settings.ini"), 100) << "other keys kept";
    EXPECT_EQ(program_->Settings01Frm.findChild<QComboBox*>("Parity")->currentText(), "EVENPARITY");

    // The scan now reaches the device at the applied settings.
    ScanRange(7, 7);
    Click("StartScanBtn");
    EXPECT_EQ(Lines("SuccessScan"), QStringList({"7 : запрос номера - получен номер = 7"}));
}

// Runs the same search twice, ended once by each button. Both must interrupt it and free the
// operation buttons; they differ only in whether the dialog is still open afterwards.
TEST_F(LineSearchWindow, StopOrCloseDuringTheSearchEndsItAtOnce) {
    for (const char* way : {"StopBtn", "CloseBtn"}) {
        SCOPED_TRACE(way);
        Start();
        WhenTrue pressDuringSearch([&] {
            // Two rows in the list show that the search is well under way before the button is
            // pressed.
            if (!program_->LineSearch.Searching() || Results().size() < 2) return false;
            ClickInDialog(way);
            return true;
        });
        bool stillOpen = false;
        modals_.Then([&](QWidget*) {
            // All rates and thirty addresses make the search long enough to be caught in the
            // middle.
            Choose(1, 30, {kSearchRates.begin(), kSearchRates.end()}, "20");
            ClickInDialog("StartBtn");
            // Read right after the search has returned: StopBtn leaves the dialog open, to be
            // closed below, while CloseBtn has closed it already.
            stillOpen = program_->LineSearch.isVisible();
            if (stillOpen) {
                EXPECT_EQ(Status(), "операция прервана");
                EXPECT_TRUE(SearchChild<QPushButton>("StartBtn")->isEnabled());
                EXPECT_FALSE(SearchChild<QPushButton>("StopBtn")->isEnabled());
                ClickInDialog("CloseBtn");
            }
        });
        OpenFromMenu();

        ASSERT_TRUE(modals_.Done());
        EXPECT_TRUE(pressDuringSearch.Fired());
        EXPECT_EQ(stillOpen, std::string(way) == "StopBtn");
        EXPECT_FALSE(program_->LineSearch.isVisible());
        const QListWidget* results = SearchChild<QListWidget>("SearchResults");
        // The button was pressed at two rows or a little later, so fewer than five means that the
        // search did not run on.
        EXPECT_LT(results->count(), 5);
        EXPECT_EQ(Status(), "операция прервана");
        // The request to stop must not outlive the search it ended.
        EXPECT_FALSE(program_->Core.Master.StopRequested());
        EXPECT_TRUE(OperationButtonsEnabled(true));
        // Takes the program down so that the next round starts with a new one.
        program_.reset();
    }
}

TEST_F(LineSearchWindow, ChoicesItCannotSearchAreRefusedWithAMessage) {
    Start();
    struct Case {
        // Sets up the dialog for a case. The window is passed in because the lambdas in the table
        // capture nothing.
        std::function<void(LineSearchWindow&)> choose;
        const char* message;
    };
    // In order: a range that runs backwards, a time-out that is no number, one just below the
    // lowest allowed, no rate, and no stop bits.
    const Case cases[] = {
        {[](LineSearchWindow& t) { t.Choose(9, 3, {9600}, "20"); }, "Неправильно выбраны адреса"},
        {[](LineSearchWindow& t) { t.Choose(1, 3, {9600}, "abc"); },
         "Таймаут должен быть числом от 1 до 10000 мс"},
        {[](LineSearchWindow& t) { t.Choose(1, 3, {9600}, "0"); },
         "Таймаут должен быть числом от 1 до 10000 мс"},
        {[](LineSearchWindow& t) { t.Choose(1, 3, {}, "20"); },
         "Выберите хотя бы одну скорость, одну чётность и число стоп-битов"},
        {[](LineSearchWindow& t) {
             t.Choose(1, 3, {9600}, "20");
             // Choose does not touch the stop bits, so nothing ticks them again. This case comes
             // last because all cases share one dialog.
             t.SearchChild<QCheckBox>("Stop1")->setChecked(false);
             t.SearchChild<QCheckBox>("Stop2")->setChecked(false);
         },
         "Выберите хотя бы одну скорость, одну чётность и число стоп-битов"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        modals_.Then([&](QWidget*) {
            c.choose(*this);
            // Clicked from a timer of its own: the driver answers the message
            // box only once this step has returned.
            QTimer::singleShot(0, &program_->LineSearch, [&] {
                ClickInDialog("StartBtn");
                EXPECT_TRUE(Results().isEmpty());
                ClickInDialog("CloseBtn");
            });
        });
        // Queued after the step above, so it answers the message box that the click brings up.
        modals_.Answer(QMessageBox::Ok);
        OpenFromMenu();
        ASSERT_TRUE(modals_.Done());
        // The boxes of all cases collect in one list; the last is this case's.
        EXPECT_EQ(modals_.Boxes().back().text, c.message);
        EXPECT_EQ(modals_.Boxes().back().title, "Ошибка");
    }
    // Checked once for all cases: a refused choice must not send a single request.
    EXPECT_TRUE(line_->Record().requests.empty());
    EXPECT_TRUE(QDir().entryList({"Log_*"}).isEmpty()) << "a journal block was written";
}

// Behind a gateway the search refuses at once, with the reason in a message
// box and in the status line.
TEST_F(LineSearchWindow, LineBehindAGatewayIsRefusedAtOnce) {
    FakeLine gateway;
    gateway.gateway = true;
    Start(kFastLine, gateway.Factory());
    modals_.Then([&](QWidget*) {
        Choose(1, 3, {9600}, "20");
        // Through a timer for the same reason as in the test above: the message box can be
        // answered only after this step has returned.
        QTimer::singleShot(0, &program_->LineSearch, [&] {
            ClickInDialog("StartBtn");
            EXPECT_TRUE(Results().isEmpty());
            EXPECT_EQ(Status(), QString::fromUtf8(kSearchBehindGateway));
            ClickInDialog("CloseBtn");
        });
    });
    modals_.Answer(QMessageBox::Ok);
    OpenFromMenu();
    ASSERT_TRUE(modals_.Done());
    EXPECT_EQ(modals_.Boxes().back().text, kSearchBehindGateway);
    EXPECT_EQ(modals_.Boxes().back().title, "Ошибка");
    // The refusal comes before the port is even opened.
    EXPECT_EQ(gateway.opens, 0);
    EXPECT_TRUE(QDir().entryList({"Log_*"}).isEmpty()) << "a journal block was written";
}

TEST_F(LineSearchWindow, MenuCommandStartsNothingWhileAScanRuns) {
    Start();
    ScanRange(1, 20);
    bool disabledDuringScan = false;
    bool opened = false;
    // Acts once two result lines show that the scan is running. It records the state of the
    // command and then calls the slot directly, which the disabled command would have prevented.
    WhenTrue duringScan([&] {
        if (Lines("MainScanResult").size() < 2) return false;
        auto* command = program_->Form1.findChild<QAction*>("N4");
        disabledDuringScan = !command->isEnabled();
        // Even a call that gets past the disabled command opens nothing.
        QMetaObject::invokeMethod(&program_->Form1, "N4Click");
        return true;
    });
    // Not expected to run. Should a dialog open after all, this notes it and closes it, so the
    // test fails instead of hanging.
    modals_.Then([&](QWidget* modal) {
        opened = true;
        qobject_cast<QDialog*>(modal)->reject();
    });
    Click("StartScanBtn");

    // Without this a check that never ran would leave opened at false and look like a pass on that
    // point.
    EXPECT_TRUE(duringScan.Fired());
    EXPECT_TRUE(disabledDuringScan);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(program_->Form1.findChild<QAction*>("N4")->isEnabled());
}
