// The program's message boxes, with Russian button texts.
//
// Qt's standard buttons take their texts from a translator, and the program
// loads none: its whole interface is Russian whatever the user's locale, so
// the boxes would otherwise read "&Yes", "&No" and "OK". Every message box of
// the program is run here and takes its button texts from the one table in
// MessageBoxes.cpp.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// The text a standard button shows: "ОК", "Да", "Нет"; Qt's own text for any
// other button.
QString ButtonText(QMessageBox::StandardButton button);

// Shows a modal box owned by `parent` with `buttons` and waits for the answer.
// Enter presses `defaultButton` and Esc or the close box `escapeButton`
// (NoButton: Qt's choice). Returns the button pressed.
QMessageBox::StandardButton RunMessageBox(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton,
    QMessageBox::StandardButton escapeButton = QMessageBox::NoButton);
