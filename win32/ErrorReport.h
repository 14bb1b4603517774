// The application's error report, and the guard every window handler runs in.
//
// Errors are result codes everywhere except the text-to-integer conversion of
// the settings dialog, which throws. An exception must never unwind through
// the system's frames of a window procedure, so every handler that runs an
// operation or the dialog goes through RunReportingErrors: an escaping error
// is shown in a modal critical message box with its text and an "ОК" button,
// and the program goes on (also an operation whose nested event processing
// ran the handler).
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <utility>

// Shows `text` (UTF-8) in a modal critical message box owned by `owner`,
// titled with the owner's title, OK only.
void ShowException(HWND owner, const std::string& text);

// Runs `handler`; reports an std::exception with its text and any other
// exception with an empty text.
template <class Handler>
void RunReportingErrors(HWND owner, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        ShowException(owner, error.what());
    } catch (...) {
        ShowException(owner, std::string());
    }
}
