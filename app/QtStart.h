// QtStart: the start of the Qt window where Qt cannot start, for lack of a
// display.
//
// QApplication takes Qt's own options out of the command line (-platform
// NAME, -style NAME, -reverse, ...), and only what is left is mbtester's
// (ui/StartOptions.h). Without a display (no DISPLAY or WAYLAND_DISPLAY, or
// one that does not answer) QApplication does not get that far: Qt reports
// that no platform plugin could be initialized and aborts the program. A
// QtStartGuard, alive while QApplication is made, turns that abort into the
// program's own end: a usage error, exit status 2, when the command line
// holds anything but Qt's options and ours; else one sentence that says the
// display is missing, exit status 1. What Qt reports on the way (its
// warnings of the failed connection) is then not shown; after a start that
// succeeds it goes to stderr as Qt would have written it. --help is
// answered before QApplication is made and needs no guard.
#pragma once

#include <QtGlobal>
#include <string>
#include <vector>

// How a start without a display ends.
struct StartFailure {
    int status = 0;       // 2: usage error; 1: no display
    std::string message;  // for stderr, lines ending "\n"
};

// The sentence for a start without a display (without "mbtester: ").
extern const char* const kNoDisplayText;

// `arguments` (those after the program's name, Qt's options still among
// them) without what Qt would take out as its own: the options that take a
// value (-platform, -platformpluginpath, -platformtheme, -plugin,
// -qwindowgeometry, -qwindowicon, -qwindowtitle, -session, -style,
// -stylesheet, and the X11 -display, -geometry, -title, -icon, -name) with
// the argument after them, the same with "=" and the value joined
// ("-style=fusion", "-qmljsdebugger=port:1234"), and the flags (-reverse,
// -widgetcount, -testability, -nograb, -dograb, -sync); each also with two
// dashes, as Qt takes them. A value option last, without its value, is taken
// out alone. Qt takes out no more than this; where it takes out less (an X11
// option on another platform), the command line read after QApplication
// still names it.
std::vector<std::string> WithoutQtOptions(const std::vector<std::string>& arguments);

// How a start with `arguments` ends when Qt finds no display: the usage
// error of ParseStartOptions for what WithoutQtOptions leaves, or the
// missing display.
StartFailure NoDisplayFailure(const std::vector<std::string>& arguments);

// While alive, a fatal message of Qt ends the program as NoDisplayFailure
// says for `arguments`, writing its message to stderr; Qt's other messages
// wait and go to stderr, as Qt formats them, once the guard ends. One guard
// at a time, around the making of QApplication.
class QtStartGuard {
public:
    explicit QtStartGuard(std::vector<std::string> arguments);
    ~QtStartGuard();
    QtStartGuard(const QtStartGuard&) = delete;
    QtStartGuard& operator=(const QtStartGuard&) = delete;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    std::vector<std::string> arguments_;
    QtMessageHandler before_ = nullptr;
    std::vector<std::string> held_;
};
