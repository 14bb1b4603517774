// The main window driven through its widgets: start-up, the scan, Stop, the
// service operations with their confirmation, "Выход" during a scan, and one
// operation at a time.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QTest>

#include "WindowHarness.h"
#include "settings/IniFile.h"
#include "sim/SimIni.h"

namespace {

// One start-up scenario. from and to are the texts shown in the two combos, while scanEnd is the
// number the form itself keeps, and the two may differ: End256 expects no selected text but still
// 256.
struct RangeCase {
    const char* name;
    const char* settingsIni;  // "" : no settings.ini at all
    const char* from;         // selected text, "" for no selection
    const char* to;
    int32_t scanEnd;
};

// gtest finds this by argument-dependent lookup and prints a failing case by its name instead of
// its raw bytes, so it has to stay in the same namespace as RangeCase.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// The parameter is mixed in here and not in WindowTest, so the plain TEST_F cases below can keep
// using that fixture without one.
class StartupRange : public WindowTest, public testing::WithParamInterface<RangeCase> {};

}  // namespace

TEST_P(StartupRange, PreselectsStoredRangeOrNothingOutsideTheList) {
    const RangeCase& c = GetParam();
    Start(c.settingsIni);
    EXPECT_EQ(Selected("SlaveAdrFrom").toStdString(), c.from);
    EXPECT_EQ(Selected("SlaveAdrTo").toStdString(), c.to);
    // Checked apart from the combo: a stored end outside the list clears the selection but is not
    // clamped. With end=0 the combo shows "" and ScanEnd() is 0.
    EXPECT_EQ(program_->Form1.ScanEnd(), c.scanEnd);
    EXPECT_EQ(Child<QLabel>("LogText")->text(), "ничего не сделано");
    for (const char* list : {"MainScanResult", "SuccessScan", "StrangeScan", "Correction"})
        EXPECT_TRUE(Lines(list).isEmpty()) << list;
    // These two selectors are filled from scan results, so they start empty. SetResetId already
    // offers "1", because a factory reset can be sent without a scan.
    EXPECT_TRUE(Items("SetSlaveIdNumber").isEmpty());
    EXPECT_TRUE(Items("SetCorrectionId").isEmpty());
    EXPECT_EQ(Selected("SetResetId"), "1");
}

// The list holds 1 to 250, so the stored values 0, 256 and -3 fall outside it on either side. The
// smallest int32_t checks that an extreme value survives reading unchanged. The last argument
// names the tests, so each case name must be unique and contain only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Ranges, StartupRange,
    testing::Values(RangeCase{"NoFile", "", "1", "250", 250},
                    RangeCase{"Stored", "[scan]\nstart=10\nend=20\n", "10", "20", 20},
                    RangeCase{"EndZero", "[scan]\nend=0\n", "1", "", 0},
                    RangeCase{"End256", "[scan]\nend=256\n", "1", "", 256},
                    RangeCase{"StartNegative", "[scan]\nstart=-3\n", "", "250", 250},
                    RangeCase{"EndIntMin", "[scan]\nend=-2147483648\n", "1", "", INT32_MIN}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

namespace {

// Names of the widgets in `expected`, in the order Tab reaches them from the first.
QStringList TabOrder(QWidget* window, const QStringList& expected) {
    QStringList order;
    // expected must not be empty, and its first name must exist in the window, because the walk
    // starts at that widget and ends on coming back to it.
    QWidget* first = window->findChild<QWidget*>(expected.first());
    QWidget* widget = first;
    // The focus chain is a ring through the widgets of the window. The test comes after the body
    // because the starting widget would otherwise end the loop at once.
    do {
        // The ring also passes widgets that are not listed, such as labels and containers; these
        // are skipped, so only the relative order of the listed ones counts. A listed widget that
        // is absent makes the result shorter, and the comparison then fails.
        if (expected.contains(widget->objectName()) && !order.contains(widget->objectName()))
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return order;
}

}  // namespace

TEST_F(WindowTest, TabOrderFollowsTheListedOrder) {
    Start("");
    const QStringList main = {
        "SlaveAdrFrom",    "SlaveAdrTo",  "StartScanBtn",    "StopScanBtn",      "MainScanResult",
        "SuccessScan",     "StrangeScan", "Correction",      "SetSlaveIdNumber", "SetSlaveIdValue",
        "ChangeValueBtn",  "SelSlaveId",  "SelSlaveIdValue", "SetValueBtn",      "CorrectionBtn",
        "SetCorrectionId", "SetResetId",  "ResetBtn"};
    EXPECT_EQ(TabOrder(&program_->Form1, main), main);
    const QStringList dialog = {"ComPort", "BaudRate", "ByteSize", "Parity", "StopBits",
                                "Reg",     "T15",      "T0",       "T35",    "DevicePath",
                                "Echo",    "Rs485",    "Button1",  "Button2"};
    EXPECT_EQ(TabOrder(&program_->Settings01Frm, dialog), dialog);
    // The chain contains widgets whatever their focus policy, so the walks above cannot show that
    // Tab passes over this box. Its policy is therefore checked by itself.
    EXPECT_EQ(Child<QListWidget>("LogBox")->focusPolicy(), Qt::NoFocus);
}

// The event box is drawn enabled (a greyed one reads as out of use) and still
// takes no input: neither the focus nor a click selects a line in it.
TEST_F(WindowTest, EventBoxLooksEnabledButTakesNoInput) {
    Start("");
    program_->Form1.show();
    // The click below goes through the native window handle, which exists only once the window has
    // been shown. Waiting for exposure also means the layout is done, so the item's rectangle is a
    // real position.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&program_->Form1));
    auto* box = Child<QListWidget>("LogBox");
    // The box needs a line under the click; with an empty box the selection check would hold
    // without proving anything.
    box->addItem("Открыт log файл");
    EXPECT_TRUE(box->isEnabled());
    EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
    // Through the window, as the system delivers a click: to the widget under it.
    const QPoint at = box->viewport()->mapTo(&program_->Form1,
                                             box->visualItemRect(box->item(0)).center());
    QTest::mouseClick(program_->Form1.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(box->selectedItems().isEmpty());
    EXPECT_FALSE(box->hasFocus());
}

TEST_F(WindowTest, StartAndEndWithoutWorkLeavesNoSettingsFile) {
    Start("");
    program_->Form1.findChild<QAction*>("N2")->trigger();
    EXPECT_FALSE(program_->Form1.isVisible());
    // Destroying the program comes before the file check, so that anything written during shutdown
    // would be on disk by then.
    program_.reset();
    EXPECT_FALSE(FileExists("settings.ini"));
}

TEST_F(WindowTest, TitleAndFolderCommandNameTheWorkingFolder) {
    // Taken before Start, so the expected folder does not depend on what the program does to the
    // working directory.
    const QString folder = QDir::currentPath();
    Start("");
    EXPECT_EQ(program_->Form1.windowTitle(), "Тест Modbus устройств — " + folder);
    QAction* command = Child<QAction>("N3");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->text(), "Папка журналов");
    EXPECT_TRUE(program_->Form1.menuBar()->actions().contains(command));

    std::vector<QUrl> opened;
    // The replacement opener records the URL and launches nothing on the machine running the test.
    // Returning true reports that the folder was opened.
    program_->Form1.SetFolderOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    Child<QAction>("N3")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(folder));
    EXPECT_TRUE(modals_.Done());

    // A journal written later lands in the folder the command opened.
    ScanRange(1, 1);
    Click("StartScanBtn");
    EXPECT_FALSE(QDir(folder).entryList({"Log_*.txt"}, QDir::Files).isEmpty());
}

TEST_F(WindowTest, FolderCommandWithoutFileManagerShowsThePath) {
    Start("");
    // An opener that returns false plays a desktop on which nothing can open the folder. The
    // window must then give the path in a message box.
    program_->Form1.SetFolderOpener([](const QUrl&) { return false; });
    // The answer is queued before the command is triggered, because trigger() does not return
    // until the modal box has been closed.
    modals_.Answer(QMessageBox::Ok);
    Child<QAction>("N3")->trigger();
    ASSERT_TRUE(modals_.Done());
    ASSERT_EQ(modals_.Boxes().size(), 1u);
    EXPECT_EQ(modals_.Boxes()[0].title, "Папка журналов");
    EXPECT_EQ(modals_.Boxes()[0].text, "Не удалось открыть папку " + QDir::currentPath());
}

TEST_F(WindowTest, ScanFillsTheFourListsAndBothSelectors) {
    Start();
    ScanRange(1, 5);
    QStringList progress;
    // This predicate never returns true, so it is asked again throughout the scan and acts as a
    // recorder. It keeps each distinct non-empty status text in the order of appearance.
    WhenTrue watchProgress([&] {
        const QString text = Child<QLabel>("StatusText")->text();
        if (!text.isEmpty() && !progress.contains(text)) progress << text;
        return false;
    });
    // The scan runs inside this click, with the window still serving events, so the results are
    // complete when it returns and can be checked without waiting.
    Click("StartScanBtn");

    // The simulated bus gives each kind of outcome: 1 and 3 report their own number, 2 reports 5
    // and so counts as strange, 4 returns an error, and 5 stays silent and is looked for only in
    // the request list.
    EXPECT_EQ(Lines("SuccessScan"), QStringList({"1 : запрос номера - получен номер = 1",
                                                 "3 : запрос номера - получен номер = 3"}));
    EXPECT_EQ(Lines("StrangeScan"),
              QStringList({"2 : получен номер - 5", "4 : логическая ошибка"}));
    EXPECT_EQ(Lines("Correction"), QStringList({"3 : значения [0:7:0:0:0:0:0:0:0:0:0]"}));
    const QStringList requests = Lines("MainScanResult");
    EXPECT_TRUE(requests.contains("5 : запрос номера- нет ответа"))
        << requests.join('\n').toStdString();
    // Only the devices that answered properly are offered for a number change. Of those, only 3
    // has a non-zero status register, the 7 in second place, so it alone is offered for
    // correction.
    EXPECT_EQ(Items("SetSlaveIdNumber"), QStringList({"1", "3"}));
    EXPECT_EQ(Selected("SetSlaveIdNumber"), "1");
    EXPECT_EQ(Items("SetCorrectionId"), QStringList({"3"}));
    EXPECT_EQ(Lines("LogBox"), QStringList({"Открыт log файл"}));
    EXPECT_TRUE(Child<QPushButton>("StartScanBtn")->isEnabled());
    // The scan stores the range it was given. The default of -1 cannot be mistaken for a stored 5
    // if the key is absent.
    EXPECT_EQ(GetProfileInt("scan", "end", -1, "settings.ini"), 5);
    // The status bar counted the addresses while the scan ran, and is quiet after.
    EXPECT_TRUE(progress.contains("адрес 1 из 5, найдено 0")) << progress.join('|').toStdString();
    EXPECT_TRUE(progress.last().startsWith("адрес 5 из 5")) << progress.join('|').toStdString();
    EXPECT_EQ(Child<QLabel>("StatusText")->text(), "");
}

TEST_F(WindowTest, StopEndsTheScanEarlyAndFreesTheButtons) {
    Start();
    ScanRange(1, 60);
    bool buttonsWereOff = false;
    WhenTrue pressStop([&] {
        // Six lines show that the scan is well under way, while most of the 60 addresses are still
        // to come. The button states are read here because they are restored before Click returns.
        if (Lines("MainScanResult").size() < 6) return false;
        buttonsWereOff = !Child<QPushButton>("StartScanBtn")->isEnabled() &&
                         !Child<QPushButton>("ResetBtn")->isEnabled();
        Click("StopScanBtn");
        return true;
    });
    Click("StartScanBtn");

    ASSERT_TRUE(pressStop.Fired());
    EXPECT_TRUE(buttonsWereOff);
    EXPECT_TRUE(program_->Core.Handlers.LastScanStopped());
    // Stop is pressed at about six lines, and the limit of 20 leaves room for what the address in
    // progress still writes. A full run over 60 addresses would go well past it.
    EXPECT_LT(Lines("MainScanResult").size(), 20);
    EXPECT_TRUE(Child<QPushButton>("StartScanBtn")->isEnabled());
    // The stop request must be cleared when the scan ends, otherwise it would still be standing
    // when the next operation starts.
    EXPECT_FALSE(program_->Core.Master.StopRequested());
}

TEST_F(WindowTest, SaveResultsWritesTheLastScanAsCsvOrJsonAndOnlyWhenThereIsOne) {
    Start();
    QAction* save = program_->Form1.findChild<QAction*>("SaveResults");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->text(), "Сохранить результаты…");
    EXPECT_FALSE(save->isEnabled()) << "nothing to save before the first scan";

    ScanRange(1, 5);
    bool offDuringScan = false;
    // The action is looked at once, as soon as the first line appears, since it is enabled again
    // by the time Click returns.
    WhenTrue duringScan([&] {
        if (Lines("MainScanResult").isEmpty()) return false;
        offDuringScan = !save->isEnabled();
        return true;
    });
    Click("StartScanBtn");
    ASSERT_TRUE(duringScan.Fired());
    EXPECT_TRUE(offDuringScan) << "a half-done scan could be saved";
    ASSERT_TRUE(save->isEnabled());

    QString name;
    // The chooser captures name by reference, so each later assignment changes what the next
    // trigger saves to without installing a new chooser.
    program_->Form1.SetSaveNameChooser([&] { return name; });
    name = "site.csv";
    save->trigger();
    // rfind with position 0 can match only at the very start, so this is a prefix test: the header
    // has to be the first thing in the file.
    EXPECT_EQ(ReadFile("site.csv").rfind("address,number_result,number,status_result,r1150,", 0),
              0u);
    // The row of device 1: address, number result, number, status result, then eleven zeros for
    // registers 1150 to 1160, and the verdict. The newlines on both sides make it match a whole
    // line only.
    EXPECT_NE(ReadFile("site.csv").find("\n1,ok,1,ok,0,0,0,0,0,0,0,0,0,0,0,success\n"),
              std::string::npos)
        << ReadFile("site.csv");
    // The upper-case extension checks that the format is chosen without regard to case.
    name = "site.JSON";
    save->trigger();
    EXPECT_EQ(ReadFile("site.JSON").rfind("{\n  \"settings\": {\"port\": 3,", 0), 0u);
    // An empty name must end the command quietly, so no message box may have appeared up to this
    // point.
    name = "";  // cancelled
    save->trigger();
    EXPECT_TRUE(modals_.Boxes().empty());

    // A file that cannot be written says so.
    name = "missing-folder/site.csv";
    modals_.Answer(QMessageBox::Ok);
    save->trigger();
    ASSERT_TRUE(modals_.Done());
    ASSERT_EQ(modals_.Boxes().size(), 1u);
    EXPECT_EQ(modals_.Boxes()[0].text, "Не удалось сохранить результаты в missing-folder/site.csv");
}

namespace {

// One service operation through its button.
struct ServiceCase {
    const char* name;
    const char* button;
    // Takes the fixture as an argument because the table is built before any test object exists.
    // It runs after the scan, if there is one, and before the button is clicked.
    std::function<void(WindowTest&)> choose;  // the user's selections
    // True where the operation takes its device from a selector that only a scan fills.
    bool needsScan;
    // True when the bus shows that the write was carried out.
    std::function<bool(DeviceBus&)> written;
    const char* question;  // the box's body before "Вы уверены?"
};

// Searches by name because the address is the very thing the operation changes. A missing device
// gives 0, which equals neither of the expected new addresses, 9 and 7.
uint8_t AddressOfDevice(DeviceBus& bus, const std::string& name) {
    for (const SimDevice& device : bus.Snapshot())
        if (device.Name() == name) return device.Address();
    return 0;
}

// The status block begins at register 1150, so index 1 is 1151. A missing device gives 0xFFFF,
// which cannot pass for the cleared value 0 that the cases look for.
uint16_t StatusRegister1151(DeviceBus& bus, const std::string& name) {
    for (const SimDevice& device : bus.Snapshot())
        if (device.Name() == name) return device.StatusBlock()[1];
    return 0xFFFF;
}

void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class ServiceOperation : public WindowTest, public testing::WithParamInterface<ServiceCase> {};

void Choose(WindowTest& t, const char* combo, const char* text) {
    t.Select(combo, QString::fromUtf8(text));
}

// Each written predicate must be false on a fresh bus, or the No round would fail. Device 3 starts
// with 7 in register 1151, so a 0 there shows that the correction or the reset reached it.
// Correction selects nothing because the scan leaves 3 as the only entry.
const ServiceCase kServiceCases[] = {
    {"ChangeFoundDevice", "ChangeValueBtn",
     [](WindowTest& t) { Choose(t, "SetSlaveIdValue", "9"); }, true,
     [](DeviceBus& bus) { return AddressOfDevice(bus, "1") == 9; },
     "Заменить номер устройства 1 на 9 (регистр 1000)"},
    {"ChangeGivenAddress", "SetValueBtn",
     [](WindowTest& t) {
         Choose(t, "SelSlaveId", "2");
         Choose(t, "SelSlaveIdValue", "7");
     },
     false, [](DeviceBus& bus) { return AddressOfDevice(bus, "2") == 7; },
     "Заменить номер устройства 2 на 7 (регистр 1000)"},
    {"Correction", "CorrectionBtn", [](WindowTest&) {}, true,
     [](DeviceBus& bus) { return StatusRegister1151(bus, "3") == 0; },
     "Обнулить регистры состояния 1150..1160 устройства 3"},
    {"FactoryReset", "ResetBtn", [](WindowTest& t) { Choose(t, "SetResetId", "3"); }, false,
     [](DeviceBus& bus) { return StatusRegister1151(bus, "3") == 0; },
     "Заводской сброс устройства 3: 0xFFFF в регистры 1000 и 1001"},
};

}  // namespace

TEST_P(ServiceOperation, WritesOnlyAfterYes) {
    const ServiceCase& c = GetParam();
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        // Each round gets a fresh bus, and it must be in place before Start, so that no write from
        // one round can be seen in the next.
        line_ = std::make_shared<SimLine>(std::make_shared<DeviceBus>(DemoConfig()));
        Start();
        if (c.needsScan) {
            // Addresses 1 to 4 take in devices 1 and 3, the ones the cases with needsScan work on.
            ScanRange(1, 4);
            Click("StartScanBtn");
        }
        // The selection has to follow the scan, which refills the selectors.
        c.choose(*this);
        modals_.Answer(yes ? QMessageBox::Yes : QMessageBox::No);
        Click(c.button);

        ASSERT_TRUE(modals_.Done());
        const SeenBox& box = modals_.Boxes().back();
        EXPECT_EQ(box.text, QString::fromUtf8(c.question) + "\nВы уверены?");
        EXPECT_EQ(box.title, "Поменять значение");
        EXPECT_EQ(box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(box.buttons, QStringList({"Да", "Нет"}));
        EXPECT_EQ(box.defaultButton, "Да");
        // One comparison covers both rounds: after No the bus must be unchanged, after Yes the
        // write must have arrived.
        EXPECT_EQ(c.written(line_->Bus()), yes);
        EXPECT_EQ(Child<QLabel>("LogText")->text(),
                  yes ? "запись успешно произведена" : "ничего не сделано");
        for (const char* button :
             {"StartScanBtn", "ChangeValueBtn", "SetValueBtn", "CorrectionBtn", "ResetBtn"})
            EXPECT_TRUE(Child<QPushButton>(button)->isEnabled()) << button;
        // The old window and its hold on the line go away before the next round replaces line_ and
        // starts another program.
        program_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Buttons, ServiceOperation, testing::ValuesIn(kServiceCases),
                         [](const testing::TestParamInfo<ServiceCase>& info) {
                             return info.param.name;
                         });

TEST_F(WindowTest, ServiceOperationKeepsOtherOperationsOutWhileItWaits) {
    // Device 3 answers writes late, so the reset waits with the window live.
    line_->Bus().WithDevice(3, [](SimDevice& device) {
        // Only writes are delayed. The 300 ms give the predicate time to run during the wait, yet
        // stay far below the 2000 ms timeout, so the reset still succeeds in the end.
        device.Faults().answerFaultsOn = kWriteRequest;
        device.Faults().delayMs = 300;
    });
    Start("[modbus]\ntimeout=2000\nt35=5\n");
    Select("SetResetId", "3");
    bool checkedDuringWait = false;
    WhenTrue meanwhile([&] {
        // The reset's request is on the line: its answer wait is under way.
        if (line_->Record().requests.empty()) return false;
        for (const char* button :
             {"StartScanBtn", "ChangeValueBtn", "SetValueBtn", "CorrectionBtn", "ResetBtn"})
            EXPECT_FALSE(Child<QPushButton>(button)->isEnabled()) << button;
        EXPECT_TRUE(Child<QPushButton>("StopScanBtn")->isEnabled());
        // Even a click that gets past the disabled button starts nothing.
        QMetaObject::invokeMethod(&program_->Form1, "StartScanBtnClick");
        checkedDuringWait = true;
        return true;
    });
    modals_.Answer(QMessageBox::Yes);
    Click("ResetBtn");

    // The expectations above sit inside a predicate and would be skipped without notice if it
    // never got that far, so this flag proves they ran.
    EXPECT_TRUE(checkedDuringWait);
    // An empty request list shows that the scan slot invoked during the wait sent nothing.
    EXPECT_TRUE(Lines("MainScanResult").isEmpty());
    EXPECT_EQ(Child<QLabel>("LogText")->text(), "запись успешно произведена");
}

TEST_F(WindowTest, ExitDuringScanWaitsForTheScanThenCloses) {
    Start();
    ScanRange(1, 8);
    bool visibleAfterExit = false;
    WhenTrue pressExit([&] {
        if (Lines("MainScanResult").size() < 2) return false;
        program_->Form1.findChild<QAction*>("N2")->trigger();
        return true;
    });
    // Waits for more lines after the exit command before looking at the window, so it proves that
    // the scan moved on with the window open, not merely that closing was slow.
    WhenTrue stillThere([&] {
        if (!pressExit.Fired() || Lines("MainScanResult").size() < 6) return false;
        visibleAfterExit = program_->Form1.isVisible();
        return true;
    });
    QStringList statusAfterExit;
    WhenTrue watchStatus([&] {
        const QString text = Child<QLabel>("StatusText")->text();
        // Recording starts only after the exit command, so the ordinary progress texts before it
        // do not reach the prefix check below.
        if (pressExit.Fired() && !statusAfterExit.contains(text)) statusAfterExit << text;
        return false;
    });
    Click("StartScanBtn");

    ASSERT_TRUE(pressExit.Fired());
    EXPECT_TRUE(visibleAfterExit);
    // The progress that follows keeps the notice in view.
    EXPECT_FALSE(statusAfterExit.isEmpty());
    for (const QString& text : statusAfterExit)
        EXPECT_TRUE(text.startsWith("Программа закроется после окончания операции"))
            << text.toStdString();
    EXPECT_TRUE(statusAfterExit.last().startsWith(
        "Программа закроется после окончания операции; адрес 8 из 8"))
        << statusAfterExit.join('|').toStdString();
    // Exit must not act as Stop: the scan counts as complete and reaches address 8, and only then
    // is the window hidden.
    EXPECT_FALSE(program_->Core.Handlers.LastScanStopped());
    EXPECT_TRUE(Lines("MainScanResult").contains("8 : запрос номера- нет ответа"));
    EXPECT_FALSE(program_->Form1.isVisible());
}

TEST_F(WindowTest, SettingsOpenedDuringScanHoldsItUntilClosed) {
    Start();
    ScanRange(1, 8);
    // The two start values differ on purpose, so the equality check at the end fails if the dialog
    // step never runs.
    int linesWhenOpened = -1;
    int linesWhenClosed = -2;
    WhenTrue openSettings([&] {
        if (Lines("MainScanResult").size() < 2) return false;
        program_->Form1.findChild<QAction*>("N1")->trigger();
        return true;
    });
    // This step is queued before the scan starts, because the dialog opens from inside the running
    // scan and trigger() does not return until it is closed.
    modals_.Then([&](QWidget* modal) {
        ASSERT_EQ(modal, &program_->Settings01Frm);
        linesWhenOpened = Lines("MainScanResult").size();
        // Cancel a while later; the scan must not move meanwhile.
        QTimer::singleShot(150, modal, [&, modal] {
            linesWhenClosed = Lines("MainScanResult").size();
            DialogChild<QPushButton>("Button2")->click();
            (void)modal;
        });
    });
    Click("StartScanBtn");

    EXPECT_TRUE(openSettings.Fired());
    EXPECT_EQ(linesWhenOpened, linesWhenClosed);
    EXPECT_TRUE(Lines("MainScanResult").contains("8 : запрос номера- нет ответа"));
}

TEST_F(WindowTest, RefusedPortOpenExplainsItInTheStatusBarUntilTheNextOperation) {
    Start();
    SimPortFaults faults;
    faults.openErrno = EACCES;
    line_->SetFaults(faults);
    // Puts the window into the failed state, with an explanation in the status bar. It runs before
    // each operation below so that there is a text for that operation to clear.
    const auto failReset = [&] {
        modals_.Answer(QMessageBox::Yes);
        Click("ResetBtn");
        EXPECT_EQ(Child<QLabel>("LogText")->text(), "ошибка ввода-вывода");
        EXPECT_EQ(Child<QLabel>("StatusText")->text(),
                  "Нет доступа к /dev/ttyS2: добавьте пользователя в группу dialout");
    };
    // Operations that send nothing must not repeat the earlier failure.
    const std::function<void()> sendNothing[] = {
        [&] {
            modals_.Answer(QMessageBox::No);
            Click("ResetBtn");
        },
        [&] {
            // The start lies above the end, so the window refuses the range with a box and no
            // request is sent.
            ScanRange(5, 3);
            modals_.Answer(QMessageBox::Ok);
            Click("StartScanBtn");
            ASSERT_FALSE(modals_.Boxes().empty());
            EXPECT_EQ(modals_.Boxes().back().text, "Неправильно выбраны адреса");
            EXPECT_EQ(modals_.Boxes().back().buttons, QStringList({"ОК"}));
        },
    };
    for (const auto& operation : sendNothing) {
        failReset();
        operation();
        EXPECT_TRUE(modals_.Done());
        EXPECT_EQ(Child<QLabel>("StatusText")->text(), "");
    }
}
