// StartOptions: the command line of the desktop program mbtester and the
// working folder it settles before its window opens, the same for the Qt
// window (app/main.cpp) and the Win32 window (win32/main.cpp).
//
// The program works in the current folder (settings.ini, Log_*.txt), or with
// --user-folder (the desktop menu's start) in a folder of the user's own,
// made on first use, because a menu starts the program in the home folder,
// no place for dated journals. -h or --help anywhere asks for the help text;
// any other argument is a usage error. The window program shows what these
// calls say; they print and show nothing themselves.
//
// The rules and texts live in StartOptions.cpp. Where the user's folder is,
// how it is made private and entered, and how the help names it are the
// system's: StartOptions_posix.cpp (Linux: $XDG_DATA_HOME/mbtester or
// ~/.local/share/mbtester, folders of mode 0700) and StartOptions_win.cpp
// (Windows: %LOCALAPPDATA%\mbtester, folders whose access list admits only
// the user and the system).
#pragma once

#include <string>
#include <vector>

// The command line of mbtester once the window toolkit has taken its own
// options out.
struct StartOptions {
    bool userFolder = false;  // --user-folder: work in UserFolder()
    std::string error;        // a usage error in the user's words; empty when none
};

// The options a window toolkit takes on the command line besides ours, for
// the help text: what they are called and one of them (the Qt window:
// "ключи Qt", "-platform offscreen"). Empty for a window that takes none.
struct ToolkitOptions {
    std::string name;
    std::string example;
};

// -h or --help anywhere among the arguments after the program's name.
bool HelpRequested(const std::vector<std::string>& arguments);

// Reads the arguments after the program's name. Anything but --user-folder is
// an error naming the first such argument ("неизвестный аргумент: --bogus").
StartOptions ParseStartOptions(const std::vector<std::string>& arguments);

// The exit statuses of a start that ends before the window opens, the same
// for both windows: the help shown (0); the folder not entered, or (the Qt
// window) no display (1); a usage error (2). Once the window has opened the
// program ends with 0 whatever happened.
inline constexpr int kStartExitOk = 0;
inline constexpr int kStartExitFailed = 1;
inline constexpr int kStartExitUsage = 2;

// The line that follows a usage error, pointing to the help.
const char* StartUsageHint();

// What a start with a usage error says: "mbtester: " and the error, then
// StartUsageHint(), each line ending "\n".
std::string StartUsageErrorText(const StartOptions& options);

// The help text (Russian, UTF-8, lines ending "\n"): the command line, where
// the working folder is on this system (UserFolderRule()), the keys, and the
// toolkit's options when `toolkit` names any.
std::string StartUsageText(const ToolkitOptions& toolkit = {});

// The folder of the Linux rule: `xdgDataHome`/mbtester when that is an
// absolute path (the XDG base directory rules ignore a relative one), else
// `home`/.local/share/mbtester. Empty when `home` is no absolute path either.
std::string XdgUserFolder(const std::string& xdgDataHome, const std::string& home);

// The folder of the Windows rule: `localAppData`\mbtester when that is an
// absolute path (a drive and a root, "C:\...", or a share, "\\server\..."),
// else empty.
std::string LocalAppDataUserFolder(const std::string& localAppData);

// The working folder of a start with --user-folder on this system, by the
// rule above for its environment (XDG_DATA_HOME and HOME, or LOCALAPPDATA).
// Empty when the environment gives no absolute path.
std::string UserFolder();

// How the help names UserFolder() on this system (UTF-8), e.g.
// "%LOCALAPPDATA%\mbtester".
std::string UserFolderRule();

// Makes `folder` with any missing parents, each new one private to the user,
// and makes it the working directory. Returns true when it is; otherwise
// false with the reason in *error (Russian: "FOLDER: the system's words", or
// which variable is missing when `folder` is empty), the working directory
// as it was; folders made before the failure stay. A folder that exists
// keeps its rights.
bool EnterFolder(const std::string& folder, std::string* error);

// The message of a start whose folder EnterFolder could not enter.
std::string FolderErrorText(const std::string& error);
