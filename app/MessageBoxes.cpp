/*
 * Runs a modal message box whose buttons take their texts from ButtonText, and returns the button
 * that ended it.
 */
#include "app/MessageBoxes.h"
#include "ui/BoxTexts.h"

#include <QAbstractButton>

QString ButtonText(QMessageBox::StandardButton button) {
    switch (button) {
        case QMessageBox::Ok:
            return QString::fromUtf8(kOkText);
        case QMessageBox::Yes:
            return QString::fromUtf8(kYesText);
        case QMessageBox::No:
            return QString::fromUtf8(kNoText);
        default:
            // An empty text tells RunMessageBox to leave the button as Qt labelled it.
            return {};
    }
}

QMessageBox::StandardButton RunMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                          const QString& title, const QString& text,
                                          QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton,
                                          QMessageBox::StandardButton escapeButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    // The constructor has already made the buttons, so each is mapped back to its standard value
    // to find its text.
    for (QAbstractButton* button : box.buttons()) {
        const QString own = ButtonText(box.standardButton(button));
        if (!own.isEmpty()) button->setText(own);
    }
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    if (escapeButton != QMessageBox::NoButton) box.setEscapeButton(escapeButton);
    // For standard buttons exec() returns the button's enum value as an int, so the cast restores
    // it.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}
