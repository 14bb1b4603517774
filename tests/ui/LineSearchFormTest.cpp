// The dialog "Поиск настроек линии", headless: choices it refuses, a search
// shown as it runs with the controls it locks, the find selected and
// applied, closing during a search, and a line behind a gateway.
#include "ui/LineSearchForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DeviceLine.h"
#include "FakeFormWidgets.h"
#include "FakeMainWidgets.h"
#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "operations/DeviceOperations.h"
#include "operations/LineOwner.h"
#include "ui/MainOperations.h"
#include "ui/MainPresenter.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Box = FakeFormWidgets::Box;

// Two draws of the random device go into the name, so test programs that run at the same time
// don't share a folder. The caller must delete it.
std::string MakeFolder() {
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() /
                            ("mbt-ui-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(folder);
    return folder.string();
}

// Runs the real presenter, operations and Modbus master over fake widgets and a simulated line. A
// search runs wholly inside presenter.Clicked(), so a test sees the middle of one only through
// mainWidgets.onProcessMessages.
class LineSearchFormTest : public testing::Test {
protected:
    // Members are built in the order they are declared below, whatever the order of this list.
    // Each must therefore be declared after those it is built from.
    LineSearchFormTest()
        : folder(MakeFolder()),
          settingsFile(folder + "/settings.ini"),
          main(mainWidgets, settingsFile, folder),
          journal(folder),
          master(settings, journal, main, line.Factory()),
          operations(settings, master, journal, settingsFile, line.Factory(), main),
          handlers(main, owner, operations, settingsFile),
          form(LineSearchFormSpec()),
          presenter(form, operations, owner, handlers, settings, settingsFile,
                    [this](const LineCombination& c) {
                        // Stands in for saving the settings: it notes the combination asked for
                        // and answers as the test has set applySucceeds.
                        applied.push_back(c);
                        return applySucceeds;
                    }) {
        settings.t35 = 1;
        // The line's only device: it sits at address 2 and reports number 2. It lies inside the
        // range 1..3 and answers at both rates of the small search, so that search ends with two
        // finds.
        line.devices[2] = {2, 0};
        presenter.Prepare();
    }
    // The error_code form of remove_all reports a failure instead of throwing, which a destructor
    // must not do. The members, the journal among them, still exist while this body runs.
    ~LineSearchFormTest() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Range 1..3, time-out 20 ms, 9600 and 19200, no parity, one stop bit.
    void ChooseSmallSearch() {
        // The lists are set by index, not by address: index 0 is address 1 and index 2 is address
        // 3.
        form.current[lsSearchFrom] = 0;
        form.current[lsSearchTo] = 2;
        form.text[lsSearchTimeout] = "20";
        // The rate boxes follow lsRate1200 in the order of kSearchRates. Each box is written, on
        // or off, so rates cleared by an earlier case come back.
        for (size_t i = 0; i < kSearchRates.size(); ++i)
            form.checked[lsRate1200 + static_cast<int>(i)] =
                kSearchRates[i] == 9600 || kSearchRates[i] == 19200;
        // Only the unwanted boxes are cleared here. lsParityN and lsStop1 keep the state they had,
        // so a test that clears them has to set them again itself.
        form.checked[lsParityE] = form.checked[lsParityO] = form.checked[lsStop2] = false;
    }

    // Declared first because settingsFile, main and journal are built from it.
    std::string folder;
    std::string settingsFile;
    FakeMainWidgets mainWidgets;
    DeviceLine line;
    LinkSettings settings = LinkSettingsDefaults();
    MainPresenter main;
    OperationJournal journal;
    ModbusMaster master;
    DeviceOperations operations;
    LineOwner owner;
    MainOperations handlers;
    FakeFormWidgets form;
    std::vector<LineCombination> applied;
    // False makes the apply callback report that the settings could not be saved.
    bool applySucceeds = true;
    // Declared last, so it is destroyed first, while the form, the owner and the handlers it was
    // given still exist.
    LineSearchPresenter presenter;
};

TEST_F(LineSearchFormTest, ChoicesItCannotSearchAreRefusedWithAMessage) {
    // The first case picks indices 8 and 2, a range running backwards from 9 to 3; 0 and 10001 lie
    // just outside the time-outs allowed. The case that clears lsStop1 must stay last, because
    // ChooseSmallSearch() doesn't tick that box again.
    const struct {
        std::function<void(FakeFormWidgets&)> choose;
        const char* message;
    } cases[] = {
        {[](FakeFormWidgets& f) { f.current[lsSearchFrom] = 8, f.current[lsSearchTo] = 2; },
         "Неправильно выбраны адреса"},
        {[](FakeFormWidgets& f) { f.text[lsSearchTimeout] = "abc"; },
         "Таймаут должен быть числом от 1 до 10000 мс"},
        {[](FakeFormWidgets& f) { f.text[lsSearchTimeout] = "0"; },
         "Таймаут должен быть числом от 1 до 10000 мс"},
        {[](FakeFormWidgets& f) { f.text[lsSearchTimeout] = "10001"; },
         "Таймаут должен быть числом от 1 до 10000 мс"},
        {[](FakeFormWidgets& f) {
             for (size_t i = 0; i < kSearchRates.size(); ++i)
                 f.checked[lsRate1200 + static_cast<int>(i)] = false;
         },
         "Выберите хотя бы одну скорость, одну чётность и число стоп-битов"},
        {[](FakeFormWidgets& f) { f.checked[lsStop1] = f.checked[lsStop2] = false; },
         "Выберите хотя бы одну скорость, одну чётность и число стоп-битов"},
    };
    // Each round starts from choices that can be searched and spoils one of them, so the message
    // can only come from that one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ChooseSmallSearch();
        c.choose(form);
        form.messages.clear();
        presenter.Clicked(lsStartBtn);
        EXPECT_EQ(form.messages, (std::vector<Box>{{c.message, "Ошибка"}}));
    }
    // Checked after the loop, so it covers all the cases: a refusal comes before anything is sent.
    EXPECT_EQ(line.requests, 0);
    EXPECT_TRUE(form.items[lsSearchResults].empty());
}

TEST_F(LineSearchFormTest, SearchShowsEachCombinationLocksTheChoicesAndAppliesTheFind) {
    ChooseSmallSearch();
    // These flags start true and are and-ed on every turn, so a single wrong turn is remembered to
    // the end. Had the hook never run they would stay true, but then statuses would be empty and
    // the progress check would fail.
    bool choicesLocked = true;
    bool stopOn = true;
    bool held = true;
    std::vector<std::string> statuses;
    mainWidgets.onProcessMessages = [&] {
        const int choices[] = {lsSearchFrom, lsSearchTo, lsSearchTimeout, lsRate1200 + 3,
                               lsParityN,    lsStop1,    lsStartBtn,      lsApplyBtn};
        for (const int c : choices)
            choicesLocked = choicesLocked && !form.enabled[c];
        stopOn = stopOn && form.enabled[lsStopBtn];
        held = held && owner.Holder() == LineHolder::lhSearch;
        statuses.push_back(form.text[lsSearchStatus]);
    };
    presenter.Clicked(lsStartBtn);

    EXPECT_TRUE(held) << "the line was not held throughout the search";
    EXPECT_TRUE(owner.IsFree());
    EXPECT_TRUE(choicesLocked) << "a choice could be changed during the search";
    EXPECT_TRUE(stopOn);
    // The time left varies from run to run, so only the text before it is compared; rfind(text, 0)
    // == 0 means "starts with".
    EXPECT_NE(std::find_if(statuses.begin(), statuses.end(),
                           [](const std::string& s) {
                               return s.rfind("19200 8N1 (2 из 2), адрес 3, найдено комбинаций: 1, "
                                              "осталось ~",
                                              0) == 0;
                           }),
              statuses.end())
        << "progress not shown";
    EXPECT_EQ(form.Lines(lsSearchResults),
              (Lines{"9600 8N1 - ответил адрес 2", "19200 8N1 - ответил адрес 2"}));
    EXPECT_TRUE(form.items[lsSearchResults][0].emphasised);
    EXPECT_EQ(form.text[lsSearchStatus], "Найдены настройки: 9600 8N1");
    EXPECT_EQ(form.current[lsSearchResults], 0) << "the first find is selected";
    EXPECT_TRUE(form.enabled[lsStartBtn] && form.enabled[lsApplyBtn] && !form.enabled[lsStopBtn]);

    // The second row is chosen because the first is selected by default: an Apply that ignored the
    // selection would give 9600.
    form.current[lsSearchResults] = 1;
    presenter.Clicked(lsApplyBtn);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0], (LineCombination{19200, kParityNone, kOneStopBit}));
    EXPECT_EQ(form.text[lsSearchStatus], "Применены настройки: 19200 8N1");

    // Row 1 is still selected, and only the callback's answer changes. The list of boxes was never
    // cleared, so a single box also shows that the search and the first Apply raised none.
    applySucceeds = false;
    presenter.Clicked(lsApplyBtn);
    EXPECT_EQ(form.messages, (std::vector<Box>{{"Проблема при сохранении настроек", "Ошибка!!"}}));
}

TEST_F(LineSearchFormTest, CloseDuringTheSearchStopsItAndClosesAfterIt) {
    ChooseSmallSearch();
    // Starts true so that the test fails if the hook never gets to ask for the close.
    bool closedAtOnce = true;
    mainWidgets.onProcessMessages = [&] {
        mainWidgets.onProcessMessages = nullptr;
        closedAtOnce = presenter.CloseRequested();
    };
    presenter.Clicked(lsStartBtn);
    EXPECT_FALSE(closedAtOnce);
    // The close put off by the search has been carried out once by the time Clicked() returns.
    EXPECT_EQ(form.closes, 1);
    EXPECT_EQ(form.text[lsSearchStatus], "операция прервана");
    EXPECT_FALSE(presenter.Searching());
    // With no search running, the window may close at once.
    EXPECT_TRUE(presenter.CloseRequested());
}

TEST_F(LineSearchFormTest, LineBehindAGatewayIsRefusedWithTheReason) {
    // Set before the click, since the refusal must come before the first request. The reason goes
    // both to a box and to the status text, which stays after the box is closed.
    line.gateway = true;
    ChooseSmallSearch();
    presenter.Clicked(lsStartBtn);
    EXPECT_EQ(form.messages, (std::vector<Box>{{kSearchBehindGateway, "Ошибка"}}));
    EXPECT_EQ(form.text[lsSearchStatus], kSearchBehindGateway);
    EXPECT_EQ(line.requests, 0);
}

}  // namespace
