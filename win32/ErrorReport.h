// The application's error report: the critical message box that shows an
// error which escaped a window handler.
//
// Errors are result codes everywhere except the text-to-integer conversion of
// the settings dialog, which throws. An exception must never unwind through
// the system's frames of a window procedure: the presenters of ui/ run every
// handler inside their own guard and pass the text of an escaping error to
// the window's ShowErrorReport, which shows it here in a modal critical
// message box with an "ОК" button, and the program goes on (also an
// operation whose nested event processing ran the handler). main.cpp shows
// here what escapes the message loop itself.
#pragma once

#include <windows.h>

#include <string>

// Shows `text` (UTF-8) in a modal critical message box owned by `owner`,
// titled with the owner's title, OK only.
void ShowException(HWND owner, const std::string& text);
