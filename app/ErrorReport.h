// The application's error report: the critical message box that shows an
// error which escaped a window handler.
//
// Errors are result codes everywhere except the text-to-integer conversion of
// the settings dialog, which throws. Qt must never see an exception leave a
// slot: the presenters of ui/ run every handler inside their own guard and
// pass the text of an escaping error to the window's ShowErrorReport, which
// shows it here with an OK button, and the program goes on (also an
// operation whose nested event processing ran the handler). main.cpp shows
// here what escapes the event loop itself.
#pragma once

#include <QString>

class QWidget;

// Shows `text` in a modal critical message box owned by `parent`, OK only.
void ShowException(QWidget* parent, const QString& text);
