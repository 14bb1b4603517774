// Startup: how the desktop program mbtester starts and ends, the same for
// the Qt window (app/main.cpp) and the Win32 window (win32/main.cpp).
//
// The help is answered before anything else, before the toolkit starts
// (the Qt toolkit gives up without a display); then the toolkit takes its
// own options out of the command line, and what is left is read by
// ParseStartOptions (ui/StartOptions.h): a usage error ends the start, and
// --user-folder enters the user's folder or ends it. Then the window runs;
// an error that escapes it is reported, and the program ends with 0
// whatever happened in it. A toolkit supplies only what is its own through
// StartShell: where a message goes, its own options, the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/StartOptions.h"

// What the start tells the user before the window opens.
enum class StartMessage : uint8_t {
    smHelp,         // StartUsageText: the help, asked for
    smUsageError,   // StartUsageErrorText: lines ending "\n"
    smFolderError,  // FolderErrorText: one line, without a line end
};

// What a window toolkit does for the start.
class StartShell {
public:
    virtual ~StartShell() = default;
    // The toolkit's own options, for the help text; none by default.
    virtual ToolkitOptions Options() const { return {}; }
    // Called once, unless the help was asked for: the toolkit starts and
    // takes its own options out of `arguments`. Returns what is left.
    virtual std::vector<std::string> StartToolkit(std::vector<std::string> arguments) {
        return arguments;
    }
    // Shows or writes a message of the start (see StartMessage).
    virtual void Tell(StartMessage kind, const std::string& text) = 0;
    // Opens the main window and returns once the program is to end. May
    // throw.
    virtual void RunWindow() = 0;
    // The application's error report of an error that escaped the window:
    // its text, empty for an exception that carries none.
    virtual void ReportError(const std::string& text) = 0;
};

// Starts the program with `arguments` (those after the program's name) and
// returns its exit status: kStartExitOk after the help or once the window
// has run; kStartExitUsage after a usage error; kStartExitFailed when
// --user-folder could not enter `userFolder` (the working directory as it
// was). The window runs only when none of these ended the start.
int RunStart(const std::vector<std::string>& arguments, StartShell& shell,
             const std::string& userFolder = UserFolder());
