/*
 * Runs the start as a chain of early returns: a step that ends it tells the user why and gives the
 * exit status, and the window comes last.
 */
#include "ui/Startup.h"

#include <exception>

int RunStart(const std::vector<std::string>& arguments, StartShell& shell,
             const std::string& userFolder) {
    if (HelpRequested(arguments)) {
        shell.Tell(StartMessage::smHelp, StartUsageText(shell.Options()));
        return kStartExitOk;
    }
    // The toolkit's options must be gone before the parsing, which would refuse them as unknown.
    const StartOptions options = ParseStartOptions(shell.StartToolkit(arguments));
    if (!options.error.empty()) {
        shell.Tell(StartMessage::smUsageError, StartUsageErrorText(options));
        return kStartExitUsage;
    }
    if (options.userFolder) {
        std::string error;
        if (!EnterFolder(userFolder, &error)) {
            shell.Tell(StartMessage::smFolderError, FolderErrorText(error));
            return kStartExitFailed;
        }
    }
    // Only the window is covered: an exception from an earlier step leaves RunStart.
    try {
        shell.RunWindow();
    } catch (const std::exception& error) {
        shell.ReportError(error.what());
    } catch (...) {
        shell.ReportError(std::string());
    }
    // Once it has started, the program ends with 0 whatever happened.
    return kStartExitOk;
}
