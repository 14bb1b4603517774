// The Qt form of any form table: Enter in an edit that names its own button
// presses that one (or nothing while it is disabled), and the default button
// everywhere else; a change is reported when the user makes it, never when
// the presenter does; a check box starts as its entry says; PassFocus moves
// only the focus of the control named. A resized form
// places its controls by their anchors; at the drawn size no text of the
// monitor and register windows is cut off; a grown register window plots its
// chart at the chart's size.
#include "app/TableForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTableWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "WindowHarness.h"
#include "app/Program.h"
#include "operations/RegisterSession.h"
#include "ui/MonitorForm.h"
#include "ui/RegisterLayout.h"

namespace {

enum : int { idOwnEdit, idPlainEdit, idDefault, idOwn };

constexpr FormControlSpec kControls[] = {
    {FormKind::Edit, idOwnEdit, "OwnEdit", "", {8, 8, 100, 21}, "", {}, idOwn},
    {FormKind::Edit, idPlainEdit, "PlainEdit", "", {8, 36, 100, 21}},
    {FormKind::DefaultButton, idDefault, "DefaultBtn", "Старт", {120, 8, 75, 25}},
    {FormKind::Button, idOwn, "OwnBtn", "Записать", {120, 36, 75, 25}},
};
constexpr int kTabOrder[] = {idOwnEdit, idPlainEdit, idDefault, idOwn};
constexpr FormSpec kForm = {"EnterForm", "Enter", 210, 70, kControls, kTabOrder, false};

class Clicks : public FormPresenter {
public:
    void Clicked(int id) override { clicked.push_back(id); }
    std::vector<int> clicked;
};

TEST(TableFormTest, EnterPressesTheButtonOfTheFocusedEdit) {
    const struct {
        const char* edit;
        bool ownEnabled;
        std::vector<int> clicked;
    } cases[] = {
        {"OwnEdit", true, {idOwn}},
        {"OwnEdit", false, {}},  // never the default button instead
        {"PlainEdit", true, {idDefault}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edit) + (c.ownEnabled ? "" : ", its button disabled"));
        TableForm form(nullptr, kForm);
        Clicks presenter;
        form.SetPresenter(&presenter);
        form.SetEnabled(idOwn, c.ownEnabled);
        form.ShowForm();
        auto* edit = form.findChild<QLineEdit*>(c.edit);
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(edit, key);
        QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
        // With a modifier Enter presses nothing, as in any dialog.
        QTest::keyClick(edit, Qt::Key_Return, Qt::AltModifier);
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
        std::vector<int> expected;
        for (int i = 0; i < 3; ++i) expected.insert(expected.end(), c.clicked.begin(), c.clicked.end());
        EXPECT_EQ(presenter.clicked, expected);
        form.SetPresenter(nullptr);
    }
}

// PassFocus moves the focus only from the control that has it.
TEST(TableFormTest, PassFocusMovesOnlyTheFocusOfTheNamedControl) {
    TableForm form(nullptr, kForm);
    form.ShowForm();
    auto* edit = form.findChild<QLineEdit*>("OwnEdit");
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    form.PassFocus(idPlainEdit, idOwn);
    EXPECT_EQ(form.focusWidget(), edit);
    form.PassFocus(idOwnEdit, idOwn);
    EXPECT_EQ(form.focusWidget(), form.findChild<QPushButton*>("OwnBtn"));
    form.CloseForm();
}

enum : int { idList, idEdit, idBox, idOffBox, idLines, idTable };

constexpr FormColumn kColumns[] = {{"A", 40, false}, {"B", 0, true}};
constexpr FormControlSpec kChangeControls[] = {
    {FormKind::DropDownList, idList, "List", "", {8, 8, 100, 21}},
    {FormKind::Edit, idEdit, "Edit", "", {8, 36, 100, 21}},
    {FormKind::CheckBox, idBox, "Box", "on", {8, 64, 100, 21}, "", {}, -1, true},
    {FormKind::CheckBox, idOffBox, "OffBox", "off", {8, 92, 100, 21}},
    {FormKind::ListBox, idLines, "Lines", "", {120, 8, 100, 100}},
    {FormKind::Table, idTable, "Table", "", {230, 8, 200, 100}, "", kColumns},
};
constexpr int kChangeTabOrder[] = {idList, idEdit, idBox, idOffBox, idLines, idTable};
constexpr FormSpec kChangeForm = {"ChangeForm", "Changes", 440, 120, kChangeControls,
                                  kChangeTabOrder, false};

class Changes : public FormPresenter {
public:
    void Clicked(int) override {}
    void Changed(int id) override { changed.push_back(id); }
    std::vector<int> changed;
};

TEST(TableFormTest, CheckBoxesStartAsTheirEntriesSay) {
    TableForm form(nullptr, kChangeForm);
    EXPECT_TRUE(form.Checked(idBox));
    EXPECT_FALSE(form.Checked(idOffBox));
}

TEST(TableFormTest, ThePresentersOwnChangesAreNotReported) {
    TableForm form(nullptr, kChangeForm);
    Changes presenter;
    form.SetPresenter(&presenter);
    for (const int id : {idList, idLines}) {
        form.AddItem(id, "a", false);
        form.AddItem(id, "b", false);
        form.SetCurrentIndex(id, 1);
        form.ClearItems(id);
    }
    form.SetText(idEdit, "12");
    form.SetChecked(idBox, false);
    form.AddRow(idTable, {"1", "2"});
    form.AddRow(idTable, {"3", "4"});
    form.SetCurrentIndex(idTable, 1);
    form.SetCell(idTable, 1, 1, "5");
    form.RemoveFirstRow(idTable);
    form.ClearItems(idTable);
    EXPECT_EQ(presenter.changed, std::vector<int>{});
    form.SetPresenter(nullptr);
}

TEST(TableFormTest, TheUsersChangesAreReportedOncePerControl) {
    TableForm form(nullptr, kChangeForm);
    Changes presenter;
    for (const int id : {idList, idLines}) {
        form.AddItem(id, "a", false);
        form.AddItem(id, "b", false);
    }
    form.AddRow(idTable, {"1", "2"});
    form.AddRow(idTable, {"3", "4"});
    form.SetPresenter(&presenter);
    form.ShowForm();
    // What the user's keys and clicks do to the widgets.
    form.findChild<QComboBox*>("List")->setCurrentIndex(1);
    QTest::keyClicks(form.findChild<QLineEdit*>("Edit"), "7");
    QTest::keyClick(form.findChild<QCheckBox*>("Box"), Qt::Key_Space);
    form.findChild<QListWidget*>("Lines")->setCurrentRow(1);
    auto* table = form.findChild<QTableWidget*>("Table");
    table->setCurrentCell(1, 0);
    // Another cell of the same row is no other row.
    table->setCurrentCell(1, 1);
    EXPECT_EQ(presenter.changed, (std::vector<int>{idList, idEdit, idBox, idLines, idTable}));
    form.SetPresenter(nullptr);
}

// The window grows: the table with it, the summary along its bottom edge;
// it never shrinks below its drawn size.
TEST(TableFormTest, ResizedFormPlacesItsControlsByTheirAnchors) {
    const struct {
        QSize asked;
        QRect table;
        QRect state;
    } cases[] = {
        {{900, 520}, {8, 40, 884, 340}, {8, 386, 884, 128}},
        {{1200, 720}, {8, 40, 1184, 540}, {8, 586, 1184, 128}},
        {{640, 400}, {8, 40, 884, 340}, {8, 386, 884, 128}},
    };
    TableForm form(nullptr, MonitorFormSpec());
    form.ShowForm();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked.width()) + "x" + std::to_string(c.asked.height()));
        form.resize(c.asked);
        QCoreApplication::processEvents();
        EXPECT_EQ(form.size(), c.asked.expandedTo(QSize(900, 520)));
        EXPECT_EQ(form.findChild<QTableWidget*>("FrameTable")->geometry(), c.table);
        // The summary's text sits in a box that scrolls.
        auto* state = form.findChild<QLabel*>("MonitorState");
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->parentWidget()->parentWidget()->geometry(), c.state);
    }
    form.CloseForm();
}

// A summary of more lines than the box holds scrolls to the last one.
TEST(TableFormTest, LongMonitorSummaryScrolls) {
    TableForm form(nullptr, MonitorFormSpec());
    form.ShowForm();
    std::string summary = "Монитор линии: порт 3 (/dev/ttyUSB0), 9600 8N1\nИтог: остановлено";
    for (int address = 1; address <= 20; ++address)
        summary += "\nадрес " + std::to_string(address) + ": запросов 10, ответов 10";
    form.SetText(mcState, summary);
    QCoreApplication::processEvents();
    auto* area = qobject_cast<QScrollArea*>(
        form.findChild<QLabel*>("MonitorState")->parentWidget()->parentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(form.Text(mcState), summary);
    form.CloseForm();
}

// At the drawn size the statistics of a long poll fit the two lines the
// window gives them.
TEST(TableFormTest, RegisterWindowCutsNoTextOff) {
    TableForm form(nullptr, RegisterFormSpec());
    form.ShowForm();
    SessionStatistics statistics;
    statistics.requests = 123456;
    statistics.answers = 123000;
    statistics.timeouts = 400;
    statistics.damaged = 50;
    statistics.otherFailures = 6;
    statistics.shortest = std::chrono::microseconds(1200);
    statistics.longest = std::chrono::microseconds(16000);
    statistics.total = std::chrono::microseconds(3900) * 123000;
    std::string text;
    for (const std::string& line : StatisticsLines(statistics)) text += (text.empty() ? "" : "; ") + line;
    form.SetText(rgStatistics, text);
    QCoreApplication::processEvents();
    auto* line = form.findChild<QLabel*>("RegistersStatistics");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->wordWrap());
    EXPECT_LE(line->heightForWidth(line->width()), line->height()) << text;

    form.CloseForm();
}

// The register window grows: the chart tells its presenter its new size,
// which plots the trend's area anew at it (the area's frame runs along the
// grown area's edges, not where the drawn one ended).
TEST_F(WindowTest, GrownRegisterWindowPlotsItsChartAtItsSize) {
    Start();
    TRegistersFrm& window = program_->RegistersFrm;
    window.Open();
    QCoreApplication::processEvents();
    const Size drawn = RegisterChartSize();
    window.resize(RegisterFormSpec().width + 200, RegisterFormSpec().height + 150);
    QCoreApplication::processEvents();
    auto* chart = window.findChild<QWidget*>("TrendChart");
    ASSERT_NE(chart, nullptr);
    // Wider by what the window grew; the table takes the height.
    ASSERT_EQ(chart->size(), QSize(drawn.width + 200, drawn.height));
    const QImage image = chart->grab().toImage();
    ASSERT_EQ(image.size(), chart->size());
    const Rect grown = RegisterChartArea({drawn.width + 200, drawn.height});
    const Rect first = RegisterChartArea(drawn);
    const QColor frame(0xC0, 0xC0, 0xC0);
    EXPECT_EQ(image.pixelColor(grown.x + grown.width - 1, grown.y + grown.height - 1), frame);
    EXPECT_EQ(image.pixelColor(grown.x, grown.y + grown.height - 1), frame);
    // Where the drawn area's right edge was, inside the grown one now.
    EXPECT_EQ(image.pixelColor(first.x + first.width - 1, first.y + first.height / 2),
              QColor(Qt::white));
    window.CloseForm();
}

}  // namespace
