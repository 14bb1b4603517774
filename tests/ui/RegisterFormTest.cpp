// The window "Регистры устройства", headless on the simulated line: a read
// shown row by row, types that span registers, writes with 06 and 16 read
// back, a write asked for in the middle of a poll, Stop, a line held by
// someone else, the trend and the CSV of the table, bad fields, the
// identification of a device.
#include "ui/RegisterForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeFormWidgets.h"
#include "FakeMainWidgets.h"
#include "OperationsFixture.h"
#include "sim/SimPort.h"
#include "ui/MainPresenter.h"

namespace {

// Devices 7 and 9: 7 writes registers by 16 only, 9 by 06 only. Who they are:
// 7 tells by function 43/14, 11 by function 17 only, 9 by neither.
constexpr char kLine[] = R"(
[device 7]
holding = 0-9
holding_values = 0:215, 1:1
holding_f32 = 2:21.5
coils = 0-3
coil_values = 1:1
input = 0-1
input_values = 0:counter(0, 1, 10ms)
register_writes = 16
vendor = Acme
product_code = TH-1
revision = 2.0
product_name = Thermostat

[device 9]
holding = 0-1
holding_ro = 2
holding_values = 2:0x4142
register_writes = 6

[device 11]
server_id = 0B 01
run_indicator = off
server_id_text = service
)";

class RegisterFormTest : public testing::Test {
protected:
    RegisterFormTest()
        : journal(dir.path),
          main(mainWidgets, dir.path + "/settings.ini", dir.path),
          form(RegisterFormSpec()) {
        settings = LinkSettingsDefaults();
        settings.timeout = 60;
        settings.t35 = 5;
        line = SimLineOf(kLine);
        master = std::make_unique<ModbusMaster>(settings, journal, main, SimPortFactory(line));
        presenter = std::make_unique<RegisterPresenter>(
            form, main, owner, *master, journal, settings, dir.path + "/settings.ini",
            [] {
                return std::vector<int>{9, 7};
            });
        presenter->Open();
    }

    // The fields of the top row, as the user types them.
    void Fields(const std::string& slave, int table, const std::string& first,
                const std::string& count, const std::string& interval = "однократно") {
        form.text[rgSlave] = slave;
        form.current[rgTable] = table;
        form.text[rgFirst] = first;
        form.text[rgCount] = count;
        form.text[rgInterval] = interval;
    }
    void Select(int row) {
        form.current[rgRows] = row;
        presenter->Changed(rgRows);
    }
    void SetType(ValueType type, WordOrder order = WordOrder::woABCD) {
        form.current[rgType] = static_cast<int>(type);
        form.current[rgOrder] = static_cast<int>(order);
        presenter->Changed(rgType);
    }
    // Types `value` into row `row` read as `type` and presses "Записать".
    void WriteInRow(int row, ValueType type, const std::string& value) {
        Select(row);
        SetType(type);
        form.text[rgValue] = value;
        presenter->Clicked(rgWriteBtn);
    }
    std::vector<std::string> Row(int row) const { return form.rows.at(rgRows).at(row); }
    uint16_t Holding(uint8_t slave, uint16_t address) {
        uint16_t value = 0;
        line->Bus().WithDevices([&](std::vector<SimDevice>& devices) {
            for (SimDevice& d : devices)
                if (d.Address() == slave) value = d.ReadRegister(address).value_or(0xDEAD);
        });
        return value;
    }

    TempDir dir;
    OperationJournal journal;
    LinkSettings settings;
    FakeMainWidgets mainWidgets;
    MainPresenter main;
    FakeFormWidgets form;
    std::shared_ptr<SimLine> line;
    std::unique_ptr<ModbusMaster> master;
    LineOwner owner;
    std::unique_ptr<RegisterPresenter> presenter;
    LineHold other;  // another holder of the line (an operation)

    // Another holder takes the line, or gives it back.
    void OtherHoldsTheLine(bool held) {
        other = held ? owner.Take(LineHolder::lhOperation, [] {}) : LineHold();
    }
};

}  // namespace

TEST_F(RegisterFormTest, FoundDevicesComeFirstAndAReadFillsTheRows) {
    const std::vector<std::string> slaves = form.Lines(rgSlave);
    ASSERT_GE(slaves.size(), 257u);
    EXPECT_EQ(slaves[0], "9");
    EXPECT_EQ(slaves[1], "7");
    EXPECT_EQ(slaves[2], "1");

    Fields("7", 0, "0", "4");
    presenter->Clicked(rgStartBtn);
    ASSERT_EQ(form.RowCount(rgRows), 4);
    EXPECT_EQ(Row(0)[0], "0");
    EXPECT_EQ(Row(0)[1], "00D7");
    EXPECT_EQ(Row(0)[3], "215");
    EXPECT_EQ(Row(2)[1], "41AC");
    EXPECT_FALSE(Row(0)[4].empty()) << "the first read sets the time of change";
    EXPECT_EQ(form.text[rgState], "прочитано");
    EXPECT_NE(form.text[rgStatistics].find("запросов 1, ответов 1"), std::string::npos)
        << form.text[rgStatistics];
    EXPECT_TRUE(owner.IsFree());
    EXPECT_TRUE(owner.IsFree());

    // Two registers as one f32: one row for both, decoded at once.
    Select(2);
    SetType(ValueType::vtF32);
    ASSERT_EQ(form.RowCount(rgRows), 3);
    EXPECT_EQ(Row(2)[1], "41AC 0000");
    EXPECT_EQ(Row(2)[2], "f32 ABCD");
    EXPECT_EQ(Row(2)[3], "21.5");
    EXPECT_FALSE(Row(2)[4].empty()) << "the merged row keeps when its words changed";
    // The same words in another order.
    SetType(ValueType::vtF32, WordOrder::woCDAB);
    EXPECT_EQ(Row(2)[3], DecodeValue(ValueType::vtF32, WordOrder::woCDAB,
                                     std::vector<uint16_t>{0x41AC, 0x0000}));
    // A 64-bit value would run past the block's end: refused.
    Select(2);
    SetType(ValueType::vtF64);
    EXPECT_EQ(form.RowCount(rgRows), 3);
    EXPECT_NE(form.text[rgState].find("выходит за конец блока"), std::string::npos);

    // Coils: a row per bit.
    Fields("7", 2, "0", "3");
    presenter->Clicked(rgStartBtn);
    ASSERT_EQ(form.RowCount(rgRows), 3);
    EXPECT_EQ(Row(1)[3], "1");
    EXPECT_EQ(Row(0)[3], "0");
}

TEST_F(RegisterFormTest, WritesWithTheChosenFunctionAndReadsBack) {
    Fields("7", 0, "0", "4");
    presenter->Clicked(rgStartBtn);

    // One register, the default choice: 06, which device 7 refuses.
    Select(0);
    form.text[rgValue] = "230";
    presenter->Clicked(rgWriteBtn);
    ASSERT_EQ(form.confirms.size(), 1u);
    // The body names what is written where, and what the row read before.
    EXPECT_EQ(form.confirms[0].text,
              "Запись в устройство 7: регистр хранения 0, функция 6, значение 230 (сейчас 215)\n"
              "Вы уверены?");
    EXPECT_EQ(form.confirms[0].caption, "Поменять значение");
    EXPECT_NE(form.text[rgState].find("не выполнена: недопустимая функция"), std::string::npos)
        << form.text[rgState];
    // ...and the remedy is named.
    EXPECT_NE(form.text[rgState].find("устройство не принимает функцию 6: выберите в списке "
                                      "«Запись» «всегда 16»"),
              std::string::npos)
        << form.text[rgState];
    EXPECT_EQ(Holding(7, 0), 215);

    // Always 16: taken, read back, and kept in settings.ini.
    form.current[rgWriteFunction] = static_cast<int>(WriteFunctionChoice::wfMultiple);
    presenter->Changed(rgWriteFunction);
    EXPECT_EQ(LoadWriteFunctionChoice(dir.path + "/settings.ini"), WriteFunctionChoice::wfMultiple);
    presenter->Clicked(rgWriteBtn);
    EXPECT_EQ(form.text[rgState], "Записано и прочитано: 0 = 230");
    EXPECT_EQ(Holding(7, 0), 230);
    EXPECT_EQ(Row(0)[3], "230");

    // An f32 with the default choice goes by 16 as two registers.
    form.current[rgWriteFunction] = static_cast<int>(WriteFunctionChoice::wfAuto);
    presenter->Changed(rgWriteFunction);
    Select(2);
    SetType(ValueType::vtF32);
    form.text[rgValue] = "-1.5";
    presenter->Clicked(rgWriteBtn);
    EXPECT_EQ(form.text[rgState], "Записано и прочитано: 2 = -1.5");
    EXPECT_EQ(Holding(7, 2), 0xBFC0);
    EXPECT_EQ(Row(2)[3], "-1.5");

    // A value the type cannot hold is not sent, nor asked about.
    form.text[rgValue] = "abc";
    const size_t asked = form.confirms.size();
    presenter->Clicked(rgWriteBtn);
    EXPECT_EQ(form.confirms.size(), asked);
    EXPECT_NE(form.text[rgState].find("не число"), std::string::npos) << form.text[rgState];

    // "No" writes nothing.
    form.confirmAnswer = false;
    form.text[rgValue] = "7";
    presenter->Clicked(rgWriteBtn);
    EXPECT_EQ(Holding(7, 2), 0xBFC0);

    // Always 06 on a device that takes only 06: a u32 as two requests.
    form.confirmAnswer = true;
    form.current[rgWriteFunction] = static_cast<int>(WriteFunctionChoice::wfSingle);
    presenter->Changed(rgWriteFunction);
    Fields("9", 0, "0", "2");
    presenter->Clicked(rgStartBtn);
    Select(0);
    SetType(ValueType::vtU32);
    form.text[rgValue] = "70000";
    presenter->Clicked(rgWriteBtn);
    EXPECT_EQ(form.text[rgState], "Записано и прочитано: 0 = 70000");
    EXPECT_EQ(Holding(9, 0), 0x0001);
    EXPECT_EQ(Holding(9, 1), 0x1170);

    // Input registers are not written.
    Fields("7", 1, "0", "1");
    presenter->Clicked(rgStartBtn);
    Select(0);
    form.text[rgValue] = "1";
    presenter->Clicked(rgWriteBtn);
    EXPECT_NE(form.text[rgState].find("только для чтения"), std::string::npos);
}

TEST_F(RegisterFormTest, AWriteDuringAPollIsMadeBetweenReadsAndThePollGoesOn) {
    Fields("7", 0, "0", "2", "0,1 с");
    form.current[rgWriteFunction] = static_cast<int>(WriteFunctionChoice::wfMultiple);
    presenter->Changed(rgWriteFunction);
    int turns = 0;
    bool written = false;
    bool pollingAtWrite = false;
    mainWidgets.onProcessMessages = [&] {
        ++turns;
        if (!written && form.rows[rgRows].size() == 2 && !Row(0)[3].empty()) {
            written = true;
            pollingAtWrite = owner.Holder() == LineHolder::lhRegisters;
            Select(0);
            form.text[rgValue] = "300";
            presenter->Clicked(rgWriteBtn);
        } else if (written && Row(0)[3] == "300" &&
                   form.text[rgStatistics].find("запросов 5") != std::string::npos) {
            presenter->Clicked(rgStopBtn);
        }
    };
    presenter->Clicked(rgStartBtn);
    EXPECT_TRUE(written);
    EXPECT_TRUE(pollingAtWrite) << "the write was asked for while the poll ran";
    EXPECT_EQ(Holding(7, 0), 300);
    EXPECT_TRUE(owner.IsFree());
    EXPECT_TRUE(owner.IsFree());
    // The poll went on after the write: five requests (reads and the write)
    // before Stop, and no read was broken off for it.
    EXPECT_NE(form.text[rgStatistics].find("запросов 5"), std::string::npos)
        << form.text[rgStatistics];
    EXPECT_NE(form.text[rgStatistics].find("других отказов 0"), std::string::npos)
        << form.text[rgStatistics];
}

// A write refused while a poll runs says why as it does after Stop: the
// reads that follow keep the reason on the state line.
TEST_F(RegisterFormTest, AWriteRefusedDuringAPollSaysWhy) {
    const struct {
        int table;
        const char* value;
        const char* says;
    } cases[] = {
        {1, "1", "Эта таблица только для чтения"},  // input registers
        {0, "abc", "не целое число"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Fields("7", c.table, "0", "1", "0,1 с");
        const size_t sentBefore = line->Record().requests.size();
        bool clicked = false;
        mainWidgets.onProcessMessages = [&] {
            if (!clicked && form.RowCount(rgRows) == 1 && !Row(0)[3].empty()) {
                clicked = true;
                Select(0);
                form.text[rgValue] = c.value;
                presenter->Clicked(rgWriteBtn);
            } else if (clicked &&
                       form.text[rgStatistics].find("запросов 3,") != std::string::npos) {
                presenter->Clicked(rgStopBtn);
            }
        };
        presenter->Clicked(rgStartBtn);
        mainWidgets.onProcessMessages = {};
        EXPECT_TRUE(clicked);
        EXPECT_NE(form.text[rgState].find("прочитано"), std::string::npos) << form.text[rgState];
        EXPECT_NE(form.text[rgState].find(c.says), std::string::npos) << form.text[rgState];
        EXPECT_TRUE(form.confirms.empty()) << "nothing to ask about";
        const std::vector<std::vector<uint8_t>> sent = line->Record().requests;
        for (size_t i = sentBefore; i < sent.size(); ++i)
            EXPECT_EQ(sent[i].at(1), c.table == 1 ? 4 : 3) << "a read, no write";
    }
}

// A poll stopped and started again leaves a gap in the trend, not a line
// across the time nothing was read.
TEST_F(RegisterFormTest, EachStartBeginsNewTrendSegments) {
    Fields("7", 0, "0", "1");
    presenter->Clicked(rgStartBtn);
    Select(0);
    presenter->Clicked(rgTrendBtn);
    form.text[rgInterval] = "0,1 с";
    mainWidgets.onProcessMessages = [&] {
        if (form.text[rgStatistics].find("ответов 2,") != std::string::npos)
            presenter->Clicked(rgStopBtn);
    };
    for (int run = 0; run < 2; ++run) {
        // The last run's statistics must not stop this one.
        form.text[rgStatistics].clear();
        presenter->Clicked(rgStartBtn);
    }
    mainWidgets.onProcessMessages = {};
    const TrendSeries::Picture& chart = form.charts.at(rgChart);
    ASSERT_EQ(chart.lines.size(), 1u);
    std::vector<size_t> segments;
    for (const auto& segment : chart.lines[0].segments) segments.push_back(segment.size());
    EXPECT_EQ(segments, (std::vector<size_t>{2, 2}));
}

// The window grows and the chart with it: the trend is plotted anew at the
// chart's size, at once and at every later read, its area larger by what the
// chart grew (the margins for the scale, the legend and the times kept) and
// its points over the whole area, not the drawn picture stretched.
TEST_F(RegisterFormTest, TrendIsPlottedAtTheChartsSize) {
    // Rows 0 (215) and 1 (1): the highest and the lowest value of the trend.
    Fields("7", 0, "0", "2");
    presenter->Clicked(rgStartBtn);
    for (const int row : {0, 1}) {
        Select(row);
        presenter->Clicked(rgTrendBtn);
    }
    presenter->Clicked(rgStartBtn);
    const auto expectSpanned = [&](const Rect& area) {
        const TrendSeries::Picture& chart = form.charts.at(rgChart);
        EXPECT_EQ(chart.area, area);
        int left = area.x + area.width, right = -1, top = area.y + area.height, bottom = -1;
        for (const TrendSeries::Line& line : chart.lines) {
            for (const auto& segment : line.segments) {
                for (const TrendSeries::Point& p : segment) {
                    left = std::min(left, p.x);
                    right = std::max(right, p.x);
                    top = std::min(top, p.y);
                    bottom = std::max(bottom, p.y);
                }
            }
        }
        ASSERT_GE(right, 0) << "no points";
        EXPECT_GE(left, area.x);
        // The read just made is at "now", the area's right edge.
        EXPECT_GE(right, area.x + area.width - 2);
        EXPECT_LE(right, area.x + area.width - 1);
        // Both values lie within the scale's small margins of the edges.
        EXPECT_GE(top, area.y);
        EXPECT_LE(top, area.y + area.height / 10);
        EXPECT_GE(bottom, area.y + area.height - 1 - area.height / 10);
        EXPECT_LE(bottom, area.y + area.height - 1);
    };
    {
        SCOPED_TRACE("as drawn");
        expectSpanned({60, 20, 816, 132});
    }

    const struct {
        Size chart;
        Rect area;
    } cases[] = {
        {{1084, 170}, {60, 20, 1016, 132}},  // wider
        {{884, 370}, {60, 20, 816, 332}},    // higher
        {{1384, 570}, {60, 20, 1316, 532}},  // both
        {{884, 170}, {60, 20, 816, 132}},    // as drawn again
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.chart.width) + "x" + std::to_string(c.chart.height));
        form.charts.erase(rgChart);
        presenter->ChartResized(rgChart, c.chart);
        ASSERT_TRUE(form.charts.count(rgChart)) << "not redrawn at once";
        expectSpanned(c.area);
        // The next read keeps plotting at that size.
        form.charts.erase(rgChart);
        presenter->Clicked(rgStartBtn);
        ASSERT_TRUE(form.charts.count(rgChart));
        expectSpanned(c.area);
    }
}

TEST_F(RegisterFormTest, StopAndCloseEndAPollAndABusyLineRefusesTheStart) {
    Fields("7", 1, "0", "1", "0,1 с");
    int reads = 0;
    mainWidgets.onProcessMessages = [&] {
        if (!Row(0)[3].empty() && Row(0)[3] != "0" && ++reads == 1) {
            EXPECT_FALSE(owner.IsFree()) << "the poll holds the line";
            EXPECT_TRUE(presenter->CloseRequested());
        }
    };
    presenter->Clicked(rgStartBtn);
    EXPECT_TRUE(owner.IsFree());
    EXPECT_TRUE(owner.IsFree());
    EXPECT_GE(reads, 1);

    OtherHoldsTheLine(true);
    mainWidgets.onProcessMessages = {};
    const size_t before = line->Record().requests.size();
    presenter->Clicked(rgStartBtn);
    EXPECT_EQ(line->Record().requests.size(), before);
    EXPECT_NE(form.text[rgState].find("Линия занята"), std::string::npos);
}

// The focus of "Старт" and of "Идентификация" stays on a button: Stop while
// the session runs, a button again after it, never the poll interval's
// field, whose text a toolkit selects when it takes the focus.
TEST_F(RegisterFormTest, StartAndIdentifyKeepTheFocusOnTheButtons) {
    for (const int button : {rgStartBtn, rgIdentifyBtn}) {
        SCOPED_TRACE(button == rgStartBtn ? "Старт" : "Идентификация");
        Fields("7", 0, "0", "2");
        form.focused = button;
        std::vector<int> focusWhileRunning;
        mainWidgets.onProcessMessages = [&] { focusWhileRunning.push_back(form.focused); };
        presenter->Clicked(button);
        mainWidgets.onProcessMessages = {};
        ASSERT_FALSE(focusWhileRunning.empty());
        for (const int focus : focusWhileRunning) EXPECT_EQ(focus, rgStopBtn);
        EXPECT_EQ(form.focused, rgIdentifyBtn);
    }
    // The identification did run: device 7 told who it is.
    ASSERT_EQ(form.messages.size(), 1u);
    EXPECT_NE(form.messages[0].text.find("Acme"), std::string::npos) << form.messages[0].text;
}

TEST_F(RegisterFormTest, BadFieldsAreNamedAndNothingIsSent) {
    struct Case {
        std::string slave, first, count, interval;
        int table;
        std::string says;
    };
    const Case cases[] = {
        {"0", "0", "1", "однократно", 0, "Адрес устройства"},
        {"256", "0", "1", "однократно", 0, "Адрес устройства"},
        {"7", "-1", "1", "однократно", 0, "Первый адрес"},
        {"7", "0", "126", "однократно", 0, "от 1 до 125 регистров"},
        {"7", "0", "2001", "однократно", 2, "от 1 до 2000 битов"},
        {"7", "65535", "2", "однократно", 0, "65535"},
        {"7", "0", "1", "0,05 с", 0, "Период опроса"},
        {"7", "0", "1", "61", 0, "Период опроса"},
        {"7", "0", "1", "быстро", 0, "Период опроса"},
    };
    const size_t before = line->Record().requests.size();
    for (const Case& c : cases) {
        Fields(c.slave, c.table, c.first, c.count, c.interval);
        presenter->Clicked(rgStartBtn);
        EXPECT_NE(form.text[rgState].find(c.says), std::string::npos)
            << c.slave << " " << c.first << " " << c.count << " " << c.interval << ": "
            << form.text[rgState];
    }
    EXPECT_EQ(line->Record().requests.size(), before);
}

TEST(PollIntervalText, ReadsSecondsAsTyped) {
    EXPECT_EQ(ParsePollInterval("однократно"), std::nullopt);
    EXPECT_EQ(ParsePollInterval(" "), std::nullopt);
    EXPECT_EQ(ParsePollInterval("0,1 с"), std::chrono::milliseconds(100));
    EXPECT_EQ(ParsePollInterval("0.25"), std::chrono::milliseconds(250));
    EXPECT_EQ(ParsePollInterval("60 с"), std::chrono::milliseconds(60000));
    EXPECT_EQ(ParsePollInterval("2s"), std::chrono::milliseconds(2000));
    for (const char* bad : {"0", "0,09", "60,5", "-1", "1..2", "1e1", "1 мин"})
        EXPECT_THROW(ParsePollInterval(bad), std::invalid_argument) << bad;
}

TEST_F(RegisterFormTest, TheTrendTakesFourRowsAndTheTableGoesOutAsCsv) {
    // Rows are put on the trend once the device's block is laid out.
    Fields("7", 0, "0", "6");
    presenter->Clicked(rgStartBtn);
    form.text[rgInterval] = "0,1 с";
    Select(0);
    presenter->Clicked(rgTrendBtn);
    Select(1);
    presenter->Clicked(rgTrendBtn);
    int polls = 0;
    mainWidgets.onProcessMessages = [&] {
        if (form.text[rgStatistics].find("запросов 3,") != std::string::npos && polls++ == 0)
            presenter->Clicked(rgStopBtn);
    };
    presenter->Clicked(rgStartBtn);
    EXPECT_EQ(Row(0)[5], "1");
    EXPECT_EQ(Row(1)[5], "2");
    const TrendSeries::Picture& chart = form.charts.at(rgChart);
    ASSERT_EQ(chart.lines.size(), 2u);
    EXPECT_EQ(chart.lines[0].label, "адрес 0 (u16)");
    ASSERT_FALSE(chart.lines[0].segments.empty());
    EXPECT_EQ(chart.lines[0].segments[0].size(), 3u) << "a point per read";

    for (int row : {2, 3, 4}) {
        Select(row);
        presenter->Clicked(rgTrendBtn);
    }
    EXPECT_EQ(presenter->Trend().Count(), 4u);
    EXPECT_NE(form.text[rgState].find("уже четыре"), std::string::npos);
    Select(0);
    presenter->Clicked(rgTrendBtn);  // out again
    EXPECT_EQ(presenter->Trend().Count(), 3u);
    EXPECT_EQ(Row(0)[5], "");

    form.saveName = dir.path + "/table.csv";
    presenter->Clicked(rgExportTableBtn);
    std::ifstream in(form.saveName);
    std::stringstream csv;
    csv << in.rdbuf();
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')),
              "slave,table,address,words,type,order,value,changed");
    EXPECT_NE(csv.str().find("\n7,holding,0,00D7,u16,ABCD,215,"), std::string::npos) << csv.str();
    // Cancelled: nothing written, nothing said.
    form.saveName.clear();
    const std::string state = form.text[rgState];
    presenter->Clicked(rgExportTrendBtn);
    EXPECT_EQ(form.text[rgState], state);
}

TEST_F(RegisterFormTest, AWriteGoesOnlyToTheBlockReadAndTheFieldsStillShow) {
    // Nothing read yet: the rows are no device's.
    Fields("9", 0, "0", "2");
    Select(0);
    form.text[rgValue] = "5";
    presenter->Clicked(rgWriteBtn);
    EXPECT_TRUE(form.confirms.empty());
    EXPECT_NE(form.text[rgState].find("Сначала прочитайте"), std::string::npos);

    presenter->Clicked(rgStartBtn);
    // Another device typed after the read: refused, device 9 untouched.
    form.text[rgSlave] = "7";
    Select(0);
    presenter->Clicked(rgWriteBtn);
    EXPECT_TRUE(form.confirms.empty());
    EXPECT_EQ(Holding(9, 0), 0);
    EXPECT_EQ(Holding(7, 0), 215);

    // As read: the box names the target.
    form.text[rgSlave] = "9";
    form.text[rgValue] = "5";
    presenter->Clicked(rgWriteBtn);
    ASSERT_EQ(form.confirms.size(), 1u);
    EXPECT_EQ(form.confirms[0].text,
              "Запись в устройство 9: регистр хранения 0, функция 6, значение 5 (сейчас 0)\n"
              "Вы уверены?");
    EXPECT_EQ(Holding(9, 0), 5);

    // Opened again, the window keeps the address typed.
    presenter->Open();
    EXPECT_EQ(form.text[rgSlave], "9");
}

TEST_F(RegisterFormTest, AHalfWrittenValueIsReadBackAndSaidSo) {
    // Always 06: the u32 at 1..2 goes as two requests; register 2 is
    // read-only, so only the first is taken.
    form.current[rgWriteFunction] = static_cast<int>(WriteFunctionChoice::wfSingle);
    presenter->Changed(rgWriteFunction);
    Fields("9", 0, "0", "3");
    presenter->Clicked(rgStartBtn);
    Select(1);
    SetType(ValueType::vtU32);
    form.text[rgValue] = "65537";  // 0x0001 0x0001
    presenter->Clicked(rgWriteBtn);
    EXPECT_NE(form.text[rgState].find("записано регистров 1 из 2"), std::string::npos)
        << form.text[rgState];
    EXPECT_EQ(Holding(9, 1), 1);
    EXPECT_EQ(Row(1)[1], "0001 4142") << "the row shows what the device holds now";
}

TEST_F(RegisterFormTest, ATextIsWrittenWithoutWipingTheRegistersAfterIt) {
    form.current[rgWriteFunction] = static_cast<int>(WriteFunctionChoice::wfMultiple);
    presenter->Changed(rgWriteFunction);
    Fields("7", 0, "4", "6");
    presenter->Clicked(rgStartBtn);
    line->Bus().WithDevices([](std::vector<SimDevice>& devices) {
        for (SimDevice& d : devices)
            if (d.Address() == 7) d.SetRegister(9, 0x7777);
    });
    Select(0);
    SetType(ValueType::vtStr);
    form.text[rgValue] = "AB";
    presenter->Clicked(rgWriteBtn);
    EXPECT_EQ(Holding(7, 4), 0x4142);
    EXPECT_EQ(Holding(7, 5), 0x0000) << "the text ends with a NUL word";
    EXPECT_EQ(Holding(7, 9), 0x7777) << "the text's row reaches 9, the text does not";
    EXPECT_EQ(Row(0)[3], "AB");
}

// A text that fills its row to the end of the block has no room for a NUL
// word: what the device holds after the block may carry the text on, and
// the window reads there and says so.
TEST_F(RegisterFormTest, ATextFillingTheBlockSaysWhereTheDevicesTextEnds) {
    const struct {
        uint16_t at6, at7;
        std::string state;
    } cases[] = {
        {0x6C6C, 0x6F21, "Записано 4 = ABCD, но текст продолжается в регистрах 6..7: ABCDllo!"},
        {0x0000, 0x6F21, "Записано и прочитано: 4 = ABCD"},
    };
    for (const auto& c : cases) {
        line->Bus().WithDevices([&](std::vector<SimDevice>& devices) {
            for (SimDevice& d : devices) {
                if (d.Address() != 7) continue;
                d.SetRegister(6, c.at6);
                d.SetRegister(7, c.at7);
            }
        });
        Fields("7", 0, "4", "2");
        presenter->Clicked(rgStartBtn);
        WriteInRow(0, ValueType::vtStr, "ABCD");
        EXPECT_EQ(form.text[rgState], c.state);
        EXPECT_EQ(Holding(7, 6), c.at6) << "nothing is written past the block";
    }
}

TEST_F(RegisterFormTest, TheTrendFollowsTheRowsWhenTheirTypesChange) {
    Fields("7", 0, "0", "4");
    presenter->Clicked(rgStartBtn);
    Select(1);
    presenter->Clicked(rgTrendBtn);
    Select(2);
    presenter->Clicked(rgTrendBtn);
    ASSERT_EQ(presenter->Trend().Count(), 2u);
    // Row 0 as u32 takes address 1 into it: 1 leaves the trend.
    Select(0);
    SetType(ValueType::vtU32);
    EXPECT_EQ(presenter->Trend().Keys(), std::vector<int>{2});
    // Address 2 as f32: still plotted, under its new type.
    Select(1);
    SetType(ValueType::vtF32);
    EXPECT_EQ(presenter->Trend().Label(2), "адрес 2 (f32)");
}

TEST_F(RegisterFormTest, TheMainWindowsStopEndsAPollWithAWriteWaiting) {
    Fields("7", 0, "0", "2");
    presenter->Clicked(rgStartBtn);  // lays out the rows once
    form.text[rgInterval] = "0,1 с";
    form.confirmAnswer = true;
    int turns = 0;
    mainWidgets.onProcessMessages = [&] {
        if (++turns == 3) {
            Select(0);
            form.text[rgValue] = "1";
            presenter->Clicked(rgWriteBtn);
            // The main window's Stop, at once after.
            master->SetStopRequested(true);
        }
    };
    presenter->Clicked(rgStartBtn);
    EXPECT_TRUE(owner.IsFree());
    EXPECT_GE(turns, 3);
    EXPECT_TRUE(form.confirms.empty()) << "a stopped poll asks nothing more";
}

TEST(PollIntervalText, ReadsADecimalPointWhateverTheLocale) {
    // A program with a Russian (or German) locale in effect reads numbers
    // with a comma; the interval's text is read the same either way.
    const char* const commaLocales[] = {"ru_RU.UTF-8", "de_DE.UTF-8", "ru_RU.utf8", "de_DE.utf8"};
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* set = nullptr;
    for (const char* name : commaLocales) {
        if ((set = std::setlocale(LC_NUMERIC, name)) != nullptr) break;
    }
    if (set == nullptr) GTEST_SKIP() << "no locale with a decimal comma here";
    EXPECT_EQ(ParsePollInterval("0,5 с"), std::chrono::milliseconds(500));
    EXPECT_EQ(ParsePollInterval("0.25"), std::chrono::milliseconds(250));
    std::setlocale(LC_NUMERIC, before.c_str());
}

TEST_F(RegisterFormTest, IdentifyNamesTheDeviceOfTheFieldWhileHoldingTheLine) {
    bool held = false;
    mainWidgets.onProcessMessages = [&] {
        held = held || (!owner.IsFree() && !form.enabled[rgIdentifyBtn] &&
                        !form.enabled[rgStartBtn] && form.enabled[rgStopBtn]);
    };
    form.text[rgSlave] = "7";
    presenter->Clicked(rgIdentifyBtn);
    EXPECT_TRUE(held) << "the line and the buttons are held while it runs";
    EXPECT_EQ(form.text[rgState], "Устройство 7: Acme, TH-1, 2.0");
    ASSERT_EQ(form.messages.size(), 1u);
    EXPECT_EQ(form.messages[0],
              (FakeFormWidgets::Box{"Функция 43/14, уровень соответствия 0x82\n"
                                    "Производитель: Acme\nКод изделия: TH-1\nВерсия: 2.0\n"
                                    "Название изделия: Thermostat",
                                    "Идентификация: Устройство 7"}));
    EXPECT_TRUE(owner.IsFree());
    EXPECT_TRUE(form.enabled[rgIdentifyBtn]);
    EXPECT_TRUE(form.enabled[rgStartBtn]);
    EXPECT_FALSE(form.enabled[rgStopBtn]);
    EXPECT_TRUE(owner.IsFree());
    EXPECT_NE(form.text[rgStatistics].find("запросов 2, ответов 2"), std::string::npos)
        << form.text[rgStatistics];

    form.text[rgSlave] = "11";
    presenter->Clicked(rgIdentifyBtn);
    EXPECT_EQ(form.text[rgState], "Устройство 11: идентификатор 0B 01, остановлено, service");
    ASSERT_EQ(form.messages.size(), 2u);
    EXPECT_NE(form.messages[1].text.find("Индикатор работы: выключен (0x00)"), std::string::npos);

    // Nothing to show in a box when the device told nothing.
    const struct {
        const char* slave;
        const char* state;
    } silentOnes[] = {
        {"9", "Устройство 9: функция не поддерживается"},
        {"12", "Устройство 12: нет ответа"},
    };
    for (const auto& c : silentOnes) {
        form.text[rgSlave] = c.slave;
        presenter->Clicked(rgIdentifyBtn);
        EXPECT_EQ(form.text[rgState], c.state);
    }
    EXPECT_EQ(form.messages.size(), 2u);

    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
        if (entry.path().filename().string().rfind("Log_", 0) == 0)
            log += Cp1251ToUtf8(ReadFile(entry.path().string()));
    }
    EXPECT_NE(log.find("[DEBUG] RegisterSession : устройство 7, идентификация (функции 43/14, "
                       "17)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[DEBUG] RegisterSession : идентификация устройства 7: Производитель: "
                       "Acme\n"),
              std::string::npos);
    EXPECT_NE(log.find("[ERROR] RegisterSession : идентификация устройства 12: нет ответа\n"),
              std::string::npos);
}

TEST_F(RegisterFormTest, IdentifyWaitsForAFreeLineAndAnAddress) {
    const size_t before = line->Record().requests.size();
    const struct {
        bool busy;
        const char* slave;
        const char* says;
    } cases[] = {
        {true, "7", "Линия занята"},
        {false, "0", "Адрес устройства"},
        {false, "семь", "Адрес устройства"},
    };
    for (const auto& c : cases) {
        OtherHoldsTheLine(c.busy);
        form.text[rgSlave] = c.slave;
        presenter->Clicked(rgIdentifyBtn);
        EXPECT_NE(form.text[rgState].find(c.says), std::string::npos) << form.text[rgState];
    }
    OtherHoldsTheLine(false);
    // Not in the middle of a poll either: the poll's Stop comes first.
    Fields("7", 1, "0", "1", "0,1 с");
    bool refused = false;
    mainWidgets.onProcessMessages = [&] {
        if (refused || Row(0)[3].empty()) return;
        presenter->Clicked(rgIdentifyBtn);
        refused = form.text[rgState].find("после «Стоп»") != std::string::npos;
        presenter->Clicked(rgStopBtn);
    };
    presenter->Clicked(rgStartBtn);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(form.messages.empty());
    for (const std::vector<uint8_t>& request : line->Record().requests)
        EXPECT_NE(request.at(1), 0x2B) << "nothing of an identification was sent";
    EXPECT_GT(line->Record().requests.size(), before);
}
