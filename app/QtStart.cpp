/*
 * Holds back Qt's messages while the application starts and turns a fatal one into the program's
 * own failure text and exit status. The guard's constructor installs Handle, which queues ordinary
 * messages and ends the process on a fatal one; the destructor restores the previous handler and
 * prints the queue. Handle is a static callback and finds its guard through `active`, so only one
 * guard may exist at a time.
 */
#include "app/QtStart.h"

#include <cstdio>
#include <cstdlib>

#include <QString>

#include "ui/StartOptions.h"

const char* const kNoDisplayText =
    "не удалось открыть окно: нет доступного дисплея (DISPLAY или WAYLAND_DISPLAY); "
    "без дисплея работает mbtester-cli";

namespace {

constexpr const char* kValueOptions[] = {"-platform", "-platformpluginpath", "-platformtheme",
                                         "-plugin", "-qwindowgeometry", "-qwindowicon",
                                         "-qwindowtitle", "-session", "-style", "-stylesheet",
                                         // X11 (xcb), Qt's default platform on Linux.
                                         "-display", "-geometry", "-title", "-icon", "-name"};
constexpr const char* kFlags[] = {"-reverse", "-widgetcount", "-testability",
                                  "-nograb",  "-dograb",      "-sync"};
constexpr const char* kJoinedOptions[] = {"-qmljsdebugger=", "-style=", "-stylesheet="};

bool OneOf(const std::string& argument, const auto& names) {
    for (const char* name : names)
        if (argument == name) return true;
    return false;
}

bool StartsWithOneOf(const std::string& argument, const auto& prefixes) {
    for (const char* prefix : prefixes)
        if (argument.rfind(prefix, 0) == 0) return true;
    return false;
}

QtStartGuard* active = nullptr;

}  // namespace

std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> left;
    for (size_t i = 0; i < arguments.size(); ++i) {
        // Qt reads "--platform" as "-platform".
        std::string argument = arguments[i];
        // Only the copy used for comparing is shortened; an argument that is kept goes on in its
        // original spelling.
        if (argument.rfind("--", 0) == 0) argument.erase(0, 1);
        if (OneOf(argument, kValueOptions)) {
            // Skips the option's value too: {"-style", "fusion", "-x"} leaves {"-x"}. If the value
            // is missing, the loop simply ends.
            ++i;
        } else if (!OneOf(argument, kFlags) && !StartsWithOneOf(argument, kJoinedOptions)) {
            left.push_back(arguments[i]);
        }
    }
    return left;
}

StartFailure NoDisplayFailure(const std::vector<std::string>& arguments) {
    const StartOptions options = ParseStartOptions(WithoutQtOptions(arguments));
    // A mistake in the program's own options is reported ahead of the missing display.
    if (!options.error.empty()) return {kStartExitUsage, StartUsageErrorText(options)};
    return {kStartExitFailed, std::string("mbtester: ") + kNoDisplayText + "\n"};
}

QtStartGuard::QtStartGuard(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {
    // Set before the handler is installed, because Handle dereferences it on the first message;
    // the destructor undoes the two in reverse.
    active = this;
    before_ = qInstallMessageHandler(&QtStartGuard::Handle);
}

QtStartGuard::~QtStartGuard() {
    qInstallMessageHandler(before_);
    active = nullptr;
    for (const std::string& text : held_) std::fprintf(stderr, "%s\n", text.c_str());
}

void QtStartGuard::Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type != QtFatalMsg) {
        // Formatted at once, since the context is only lent for the duration of the call.
        active->held_.push_back(qFormatLogMessage(type, context, text).toStdString());
        return;
    }
    // Qt aborts when this returns; the program ends here instead, without
    // the destructors of a QApplication half made.
    const StartFailure failure = NoDisplayFailure(active->arguments_);
    std::fputs(failure.message.c_str(), stderr);
    // _Exit flushes no streams, so both are flushed by hand. It runs no destructors either, so
    // held messages are not printed on this path.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(failure.status);
}
