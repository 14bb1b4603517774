// The main window's decisions, headless: start-up, the enable rules while
// the line is in use, the scan's lists and progress, the status bar after a
// failed port, closing during an operation or while the monitor listens,
// saving the last scan, the log folder and errors that escape a handler.
// Every toolkit's window shows what these tests check.
#include "ui/MainPresenter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DeviceLine.h"
#include "FakeMainWidgets.h"
#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "operations/LineOwner.h"
#include "ui/MainOperations.h"
#include "ui/Numbers.h"

namespace {

namespace fs = std::filesystem;
using C = MainControl;
using M = MainCommand;
using Lines = std::vector<std::string>;

// The random name gives each test a folder of its own, so no settings.ini or journal is left over
// from another test.
std::string MakeFolder() {
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() /
                            ("mbt-ui-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(folder);
    return folder.string();
}

// Reads the bytes as they are, with no line-end conversion. A file that cannot be opened gives an
// empty string, which then fails the comparison in the test.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the real presenter, operations and master over fake widgets and a simulated line. An
// operation runs wholly inside presenter.Click(), so what happens during one is seen from the
// widgets' hooks, mainly onProcessMessages.
class MainPresenterTest : public testing::Test {
protected:
    // The presenter reads the time from `now`, which moves only when a test moves it. FormCreate()
    // isn't called here, so that a test can write settings.ini before the presenter reads it.
    MainPresenterTest()
        : folder(MakeFolder()),
          settingsFile(folder + "/settings.ini"),
          presenter(widgets, settingsFile, folder, [this] { return now; }),
          journal(folder),
          master(settings, journal, presenter, line.Factory()),
          operations(settings, master, journal, settingsFile, line.Factory(), presenter),
          handlers(presenter, owner, operations, settingsFile) {
        settings.timeout = 20;
        settings.t35 = 1;
        // Each device is the number it reports, then its correction. Address 1 is the plain case:
        // the right number and nothing to correct.
        line.devices[1] = {1, 0};
        line.devices[2] = {7, 0};  // reports another number
        line.devices[3] = {3, 5};  // needs a correction
    }
    // A failed removal is ignored rather than thrown, since a destructor must not throw.
    ~MainPresenterTest() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // FormCreate() fills the lists and Attach() then hands over what runs the operations. The
    // start-up test calls FormCreate() alone.
    void Start() {
        presenter.FormCreate();
        presenter.Attach(handlers, master, settings, owner);
    }
    // Addresses are picked by their text in the lists, so Start() has to fill the lists first. The
    // scan is over when this returns.
    void Scan(int from, int to) {
        widgets.Choose(C::SlaveAdrFrom, std::to_string(from));
        widgets.Choose(C::SlaveAdrTo, std::to_string(to));
        presenter.Click(C::StartScanBtn);
    }
    bool CommandOn(M command) const { return widgets.commandEnabled[static_cast<size_t>(command)]; }
    bool On(C control) const { return widgets.enabled[static_cast<size_t>(control)]; }

    std::string folder;
    std::string settingsFile;
    // Starts at the clock's zero point. It is declared before the presenter, whose clock function
    // reads it.
    std::chrono::steady_clock::time_point now{};
    FakeMainWidgets widgets;
    DeviceLine line;
    LinkSettings settings = LinkSettingsDefaults();
    // Comes after the folder, the clock and the widgets it is built from, and before the master,
    // operations and handlers that are given it.
    MainPresenter presenter;
    OperationJournal journal;
    ModbusMaster master;
    DeviceOperations operations;
    LineOwner owner;
    MainOperations handlers;
    // What another holder of the line (the monitor, a register session) is
    // asked: to stop.
    int holderStops = 0;
};

TEST_F(MainPresenterTest, StartsWithTheStoredRangeOrNoSelectionOutsideTheList) {
    // The lists hold 1..255, so the index is the address less one: start 5 gives index 4 and end
    // 17 gives 16. An address outside the list, such as 0 or 256, selects nothing (-1), while
    // ScanEnd() still returns the stored number. INT32_MIN is there because taking one from it
    // overflows. A key left out of the file keeps its default, 1 for the start and 250 for the
    // end.
    const struct {
        const char* ini;  // nullptr: no settings.ini
        int fromIndex;
        int toIndex;
        int32_t scanEnd;
    } cases[] = {
        {nullptr, 0, 249, 250},
        {"[scan]\nstart=5\nend=17\n", 4, 16, 17},
        {"[scan]\nstart=255\nend=255\n", 254, 254, 255},
        {"[scan]\nstart=0\nend=256\n", -1, -1, 256},
        {"[scan]\nstart=-2147483648\nend=1\n", -1, 0, 1},
        {"[scan]\nend=0\n", 0, -1, 0},
        {"[scan]\nend=-2147483648\n", 0, -1, INT32_MIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        // The last case's file must go, or the case without a file would depend on its place in
        // the table.
        fs::remove(settingsFile);
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before FormCreate() reads it.
        if (c.ini) std::ofstream(settingsFile) << c.ini;
        // The same presenter starts again for each case, so a selection left by the case before
        // must be replaced, also by "none".
        presenter.FormCreate();
        EXPECT_EQ(widgets.Selected(C::SlaveAdrFrom), c.fromIndex);
        EXPECT_EQ(widgets.Selected(C::SlaveAdrTo), c.toIndex);
        EXPECT_EQ(presenter.ScanEnd(), c.scanEnd);
    }
    // FormCreate() has run seven times by now. A size of 255 shows that the lists are filled
    // afresh and not added to.
    for (const C list : {C::SetSlaveIdValue, C::SelSlaveId, C::SelSlaveIdValue, C::SetResetId}) {
        EXPECT_EQ(widgets.Items(list).size(), 255u);
        EXPECT_EQ(widgets.Items(list).back(), "255");
        EXPECT_EQ(widgets.Selected(list), 0);
    }
    // These two lists are filled from a scan's results, so they are empty at start-up.
    EXPECT_TRUE(widgets.Items(C::SetSlaveIdNumber).empty());
    EXPECT_TRUE(widgets.Items(C::SetCorrectionId).empty());
    EXPECT_EQ(widgets.text[static_cast<size_t>(C::LogText)], "ничего не сделано");
    EXPECT_EQ(presenter.Title(), "Тест Modbus устройств — " + folder);
    EXPECT_FALSE(CommandOn(M::SaveResults)) << "nothing to save before a scan";
}

TEST_F(MainPresenterTest, ScanFillsTheListsAndKeepsTheLineToItself) {
    Start();
    // What must stay off starts false and is or-ed; what must stay on starts true and is and-ed.
    // One wrong turn therefore shows at the end, whichever turn it was.
    struct Seen {
        bool buttons = false, search = false, monitor = false, save = false;
        bool stop = true, settings = true, folder = true, exit = true;
    } during;
    std::vector<std::string> progress;
    widgets.onProcessMessages = [&] {
        // Each turn moves the clock by half a second. Without this no time would pass during the
        // scan, and there would be no pace from which to tell the time left.
        now += std::chrono::milliseconds(500);
        for (const C b :
             {C::StartScanBtn, C::ChangeValueBtn, C::SetValueBtn, C::CorrectionBtn, C::ResetBtn})
            during.buttons = during.buttons || On(b);
        during.search = during.search || CommandOn(M::N4);
        during.monitor = during.monitor || CommandOn(M::LineMonitor);
        during.save = during.save || CommandOn(M::SaveResults);
        during.stop = during.stop && On(C::StopScanBtn);
        during.settings = during.settings && CommandOn(M::N1);
        during.folder = during.folder && CommandOn(M::N3);
        during.exit = during.exit && CommandOn(M::N2);
        // The same text may be seen on several turns running, so only changes are kept.
        if (progress.empty() || progress.back() != widgets.status)
            progress.push_back(widgets.status);
    };
    // Address 4 has no device, so the range covers a right number, a wrong number, a correction
    // and silence.
    Scan(1, 4);

    EXPECT_FALSE(during.buttons || during.search || during.monitor || during.save)
        << "a command that uses the line was enabled during the scan";
    EXPECT_TRUE(during.stop && during.settings && during.folder && during.exit);
    EXPECT_EQ(widgets.Items(C::SuccessScan), (Lines{"1 : запрос номера - получен номер = 1",
                                                    "3 : запрос номера - получен номер = 3"}));
    // Address 2 answered with 7, so it goes to the list of strange answers and is left out of
    // SetSlaveIdNumber below. Address 3 is in two lists: its number is right, but it needs a
    // correction.
    EXPECT_EQ(widgets.Items(C::StrangeScan), Lines{"2 : получен номер - 7"});
    EXPECT_EQ(widgets.Items(C::Correction), Lines{"3 : значения [5:5:5:5:5:5:5:5:5:5:5]"});
    EXPECT_EQ(widgets.Items(C::SetSlaveIdNumber), (Lines{"1", "3"}));
    EXPECT_EQ(widgets.Items(C::SetCorrectionId), Lines{"3"});
    EXPECT_EQ(widgets.Selected(C::SetCorrectionId), 0);
    EXPECT_TRUE(widgets.scrolledToEnd[static_cast<size_t>(C::MainScanResult)]);
    // Compared whole: at the first address nothing has been timed yet, so the text ends without a
    // time left.
    EXPECT_NE(std::find(progress.begin(), progress.end(), "адрес 1 из 4, найдено 0"),
              progress.end());
    // The count of 3 takes in address 2, which answered, though with another number. The estimate
    // itself is not compared, only that one is shown.
    EXPECT_NE(std::find_if(progress.begin(), progress.end(),
                           [](const std::string& s) {
                               return s.rfind("адрес 4 из 4, найдено 3, осталось ~", 0) == 0;
                           }),
              progress.end())
        << "no time left once the pace is known";
    // After the scan: the line is free, there is a scan to save, and the
    // status bar has nothing to explain.
    for (const C b :
         {C::StartScanBtn, C::ChangeValueBtn, C::SetValueBtn, C::CorrectionBtn, C::ResetBtn})
        EXPECT_TRUE(On(b));
    EXPECT_TRUE(CommandOn(M::N4) && CommandOn(M::LineMonitor) && CommandOn(M::SaveResults));
    EXPECT_EQ(widgets.status, "");
}

TEST_F(MainPresenterTest, FailedPortIsExplainedUntilTheNextOperationThatSends) {
    Start();
    line.openErrno = ENOENT;
    Scan(1, 1);
    // Copied, because the second scan below changes the status.
    const std::string explained = widgets.status;
    EXPECT_FALSE(explained.empty());
    EXPECT_NE(explained.find("Нет устройства"), std::string::npos) << explained;

    // A nested click of another operation does nothing and forgets nothing.
    line.openErrno = 0;
    // The hook clears itself so that the nested click happens once. A reset that started would ask
    // its question first, so an empty list of questions shows that the click was ignored.
    widgets.onProcessMessages = [&] {
        widgets.onProcessMessages = nullptr;
        presenter.Click(C::ResetBtn);
        EXPECT_TRUE(widgets.questions.empty()) << "a second operation started inside the first";
    };
    Scan(1, 1);
    EXPECT_EQ(widgets.status, "") << "the new scan's port worked";
}

TEST_F(MainPresenterTest, CloseDuringAnOperationWaitsForItsEnd) {
    Start();
    // -1 means that the close hasn't been asked for yet. The value 0 expected later thus shows two
    // things: the hook ran, and the window didn't close on the spot.
    int closesDuringScan = -1;
    std::string statusAtClose;
    widgets.onProcessMessages = [&] {
        if (closesDuringScan < 0) {
            presenter.Command(M::N2);
            closesDuringScan = widgets.closes;
            statusAtClose = widgets.status;
        }
    };
    std::vector<std::string> statusAfterClose;
    // Gets each status text as it is set, so that none between two turns is missed. Texts from
    // before the close are left out.
    widgets.onStatus = [&](const std::string& text) {
        if (closesDuringScan >= 0) statusAfterClose.push_back(text);
    };
    Scan(1, 3);
    EXPECT_EQ(closesDuringScan, 0);
    EXPECT_EQ(statusAtClose, "Программа закроется после окончания операции");
    // The progress that follows keeps the notice in view, to the last
    // address; the status bar is emptied once the scan is over.
    std::vector<std::string> progress;
    for (const std::string& text : statusAfterClose)
        if (!text.empty()) progress.push_back(text);
    // Stops the test here if there was no progress, since back() below needs at least one element.
    ASSERT_FALSE(progress.empty());
    for (const std::string& text : progress)
        EXPECT_EQ(text.rfind("Программа закроется после окончания операции; адрес ", 0), 0u)
            << text;
    EXPECT_EQ(
        progress.back().rfind("Программа закроется после окончания операции; адрес 3 из 3", 0), 0u)
        << progress.back();
    // One close was asked for during the scan, and exactly one is carried out after it.
    EXPECT_EQ(widgets.closes, 1) << "the close was not carried out after the scan";
    // Three addresses, each with its number and its status request.
    EXPECT_EQ(widgets.Items(C::MainScanResult).size(), 6u) << "the scan was cut short";
}

TEST_F(MainPresenterTest, CloseWhileTheMonitorOrRegistersHoldTheLineStopsThemFirst) {
    Start();
    for (const LineHolder holder : {LineHolder::lhMonitor, LineHolder::lhRegisters}) {
        SCOPED_TRACE(static_cast<int>(holder));
        // The widgets are shared by both rounds, so closes are counted from here and not from
        // zero.
        const int closes = widgets.closes;
        holderStops = 0;
        // The callback only counts and doesn't let go of the line. This keeps apart being asked to
        // stop and having stopped, as with a holder that needs time to finish.
        LineHold hold = owner.Take(holder, [this] { ++holderStops; });
        EXPECT_FALSE(presenter.CloseRequested());
        EXPECT_EQ(holderStops, 1);
        EXPECT_EQ(widgets.status, "Программа закроется после окончания операции");
        EXPECT_EQ(widgets.closes, closes);
        // Letting go of the line is what carries out the waiting close, within this call.
        hold.Release();
        EXPECT_EQ(widgets.closes, closes + 1) << "the close waited for the line and was lost";
        // A holder that ends later closes no window nobody closed.
        LineHold again = owner.Take(holder, [] {});
        again.Release();
        EXPECT_EQ(widgets.closes, closes + 1);
    }
    // Nobody holds the line now, so the window may close at once.
    EXPECT_TRUE(presenter.CloseRequested());
}

TEST_F(MainPresenterTest, CloseDuringTheSearchWaitsForItWithoutStoppingIt) {
    Start();
    // Takes the line with the same counting callback as the monitor's test, so a stop request
    // would show in holderStops.
    LineHold hold = owner.Take(LineHolder::lhSearch, [this] { ++holderStops; });
    EXPECT_FALSE(presenter.CloseRequested());
    EXPECT_EQ(holderStops, 0) << "a search is left to finish, as an operation is";
    EXPECT_EQ(widgets.closes, 0);
    hold.Release();
    EXPECT_EQ(widgets.closes, 1);
}

TEST_F(MainPresenterTest, SavesTheLastScanAsCsvOrJsonByTheName) {
    Start();
    // There is no scan yet, so the command must end before it asks for a file name.
    presenter.Command(M::SaveResults);
    EXPECT_EQ(widgets.saveNameAsked, 0) << "asked for a name with nothing to save";
    Scan(1, 2);

    // The ending of the name picks the format, and "scan.JSON" shows that its case doesn't matter.
    // An empty name is a cancelled dialog: no file and no message. The last folder doesn't exist,
    // so the write fails and must be reported with the path.
    const struct {
        std::string name;
        const char* begins;  // "" when nothing may be written
        bool failureBox;
    } cases[] = {
        {folder + "/scan.csv", "address,number_result", false},
        {folder + "/scan.JSON", "{", false},
        {"", "", false},  // cancelled
        {folder + "/missing/scan.csv", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        widgets.messages.clear();
        widgets.saveName = c.name;
        presenter.Command(M::SaveResults);
        // An empty `begins` marks the cases with no file to read back.
        if (*c.begins != '\0') {
            EXPECT_EQ(ReadFile(c.name).rfind(c.begins, 0), 0u) << ReadFile(c.name);
        }
        EXPECT_EQ(widgets.messages.size(), c.failureBox ? 1u : 0u);
        if (c.failureBox) {
            EXPECT_EQ(
                widgets.messages[0],
                (FakeMainWidgets::Box{"Не удалось сохранить результаты в " + c.name, "Ошибка"}));
        }
    }
}

TEST_F(MainPresenterTest, LogFolderWithoutAFileManagerShowsItsPath) {
    Start();
    presenter.Command(M::N3);
    EXPECT_EQ(widgets.openedFolders, Lines{folder});
    EXPECT_TRUE(widgets.messages.empty());
    // Makes the widgets report that the folder could not be opened. The message then has to name
    // the path, so that the user can find the folder by hand.
    widgets.folderOpens = false;
    presenter.Command(M::N3);
    ASSERT_EQ(widgets.messages.size(), 1u);
    EXPECT_EQ(widgets.messages[0],
              (FakeMainWidgets::Box{"Не удалось открыть папку " + folder, "Папка журналов"}));
}

TEST_F(MainPresenterTest, ErrorThatEscapesAHandlerIsReportedAndTheProgramGoesOn) {
    Start();
    // StrToInt throws on "12a", and the exception leaves the settings handler. The presenter must
    // catch it in Command() and pass its text to the error report.
    widgets.onSettings = [] { StrToInt("12a"); };
    presenter.Command(M::N1);
    EXPECT_EQ(widgets.errorReports, Lines{"'12a' is not a valid integer value"});
    widgets.onSettings = nullptr;
    // A scan that still finds device 1 shows that the error left the presenter able to work.
    Scan(1, 1);
    EXPECT_EQ(widgets.Items(C::SuccessScan).size(), 1u);
}

TEST_F(MainPresenterTest, SearchOpensOnlyWhileTheLineIsFree) {
    presenter.Command(M::N4);
    EXPECT_EQ(widgets.searchShown, 0) << "opened before the operations were attached";
    Start();
    // Asks for the search from inside the running scan, once, as a user could while the window
    // handles its messages.
    widgets.onProcessMessages = [&] {
        widgets.onProcessMessages = nullptr;
        presenter.Command(M::N4);
    };
    Scan(1, 1);
    EXPECT_EQ(widgets.searchShown, 0) << "opened inside a running scan";
    {
        // Held only to the end of this block, where its destructor frees the line. The checks
        // after the block rely on that.
        const LineHold monitor = owner.Take(LineHolder::lhMonitor, [] {});
        EXPECT_FALSE(On(C::StartScanBtn));
        EXPECT_FALSE(CommandOn(M::N4));
        presenter.Command(M::N4);
        EXPECT_EQ(widgets.searchShown, 0) << "opened while the monitor listens";
    }
    EXPECT_TRUE(On(C::StartScanBtn));
    EXPECT_TRUE(CommandOn(M::N4));
    presenter.Command(M::N4);
    // A total of one also shows that the refused commands were dropped and not kept for later.
    EXPECT_EQ(widgets.searchShown, 1);
}

// The line has one user at a time: while the search or the monitor holds
// it, a click that gets past the disabled buttons sends nothing.
TEST_F(MainPresenterTest, OperationsWaitWhileTheSearchOrTheMonitorHoldsTheLine) {
    Start();
    {
        const LineHold search = owner.Take(LineHolder::lhSearch, [] {});
        // Click() is called directly, without regard to whether the button is enabled, so the
        // refusal must come from the operation itself and not from the greyed button.
        for (const C button : {C::StartScanBtn, C::SetValueBtn, C::ResetBtn}) {
            presenter.Click(button);
            EXPECT_EQ(line.requests, 0) << static_cast<int>(button);
        }
        EXPECT_TRUE(widgets.Items(C::MainScanResult).empty());
    }
    // The same kind of click works once the hold is gone, so it was the hold that stopped the
    // earlier ones.
    Scan(1, 1);
    EXPECT_GT(line.requests, 0);
    EXPECT_FALSE(widgets.Items(C::MainScanResult).empty());
}

}  // namespace
