#include "app/ErrorReport.h"

#include <QMessageBox>
#include <QWidget>

void ShowException(QWidget* parent, const QString& text) {
    // The title is the program's, as the window toolkit's own report has it.
    const QString title = parent ? parent->window()->windowTitle() : QString();
    QMessageBox::critical(parent, title, text, QMessageBox::Ok);
}
