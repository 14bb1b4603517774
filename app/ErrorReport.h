// The application's error report, and the guard every window handler runs in.
//
// Errors are result codes everywhere except the text-to-integer conversion of
// the settings dialog, which throws. Qt must never see an exception leave a
// slot, so every slot that runs a handler goes through RunReportingErrors: an
// escaping error is shown in a critical message box with its text and an OK
// button, and the program goes on (also an operation whose nested event
// processing ran the handler).
#pragma once

#include <QString>
#include <exception>
#include <utility>

class QWidget;

// Shows `text` in a modal critical message box owned by `parent`, OK only.
void ShowException(QWidget* parent, const QString& text);

// Runs `handler`; reports an std::exception with its text and any other
// exception with an empty text.
template <class Handler>
void RunReportingErrors(QWidget* parent, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowException(parent, QString::fromUtf8(error.what()));
    } catch (...) {
        ShowException(parent, QString());
    }
}
