// Qt's own parts after the program's start-up: its standard buttons and its
// file dialog in Russian, its boxes in the windows' font; and back to Qt's
// own once the start-up's object ends.
#include "app/QtRussian.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include "app/Fonts.h"

namespace {

QString ButtonText(QDialogButtonBox::StandardButton which) {
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

TEST(QtRussian, QtsOwnButtonsAndDialogsSpeakRussianInTheWindowsFont) {
    // Qt's own texts before: English, or the test would prove nothing.
    ASSERT_EQ(ButtonText(QDialogButtonBox::Cancel), "Cancel");
    {
        const QtRussian russian;
        ASSERT_TRUE(russian.Translated()) << "qtbase_ru.qm not found (qt6-translations-l10n)";
        const struct {
            QDialogButtonBox::StandardButton button;
            const char* text;
        } buttons[] = {{QDialogButtonBox::Cancel, "Отмена"},
                       {QDialogButtonBox::Save, "Сохранить"},
                       {QDialogButtonBox::Open, "Открыть"},
                       {QDialogButtonBox::Close, "Закрыть"}};
        for (const auto& b : buttons)
            EXPECT_EQ(ButtonText(b.button), QString::fromUtf8(b.text)) << b.text;

        // The file chooser of "Таблица в CSV…": Qt's own dialog, its labels
        // translated.
        QFileDialog chooser(nullptr, "Таблица в CSV");
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        EXPECT_EQ(chooser.labelText(QFileDialog::Reject), QString::fromUtf8("Отмена"));
        EXPECT_EQ(chooser.labelText(QFileDialog::LookIn), QString::fromUtf8("Перейти к:"));

        QMessageBox box(QMessageBox::Information, "t", "x", QMessageBox::Ok);
        EXPECT_EQ(box.font(), FontOf(FontRole::Window));
        EXPECT_EQ(chooser.font(), FontOf(FontRole::Window));
    }
    EXPECT_EQ(ButtonText(QDialogButtonBox::Cancel), "Cancel");
    EXPECT_NE(QApplication::font(), FontOf(FontRole::Window));
}

}  // namespace
