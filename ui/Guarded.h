// Guarded: how every window runs a handler of the user's click or command.
//
// An error that escapes the handler is shown as the application's error
// report (the widgets' ShowErrorReport: its text, or none for an error that
// is not a std::exception) and the program goes on.
#pragma once

#include <exception>
#include <utility>

template <class Widgets, class Handler>
void Guarded(Widgets& widgets, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& error) {
        widgets.ShowErrorReport(error.what());
    } catch (...) {
        widgets.ShowErrorReport({});
    }
}
