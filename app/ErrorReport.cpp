#include "app/ErrorReport.h"

#include <QWidget>

#include "app/MessageBoxes.h"

void ShowException(QWidget* parent, const QString& text) {
    // The title is the program's, as the window toolkit's own report has it.
    const QString title = parent ? parent->window()->windowTitle() : QString();
    RunMessageBox(parent, QMessageBox::Critical, title, text, QMessageBox::Ok);
}
