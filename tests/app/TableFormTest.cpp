// The Qt form of any form table: Enter in an edit that names its own button
// presses that one (or nothing while it is disabled), and the default button
// everywhere else.
#include "app/TableForm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <vector>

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

}  // namespace
