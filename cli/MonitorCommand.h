// MonitorCommand: `mbtester-cli monitor`, the passive line monitor on the
// console.
//
// Runs LineMonitor (operations/LineMonitor.h) on the port of settings.ini
// (the monitor's own when it names one, operations/MonitorPort.h),
// with the console (Console.h) as its event pump, so that
// Ctrl-C, SIGTERM and SIGHUP end it as they stop the other commands. Once
// the port listens it prints the heading (text) or the start object (JSON);
// then every frame as it ends, flushed at once so that a pipe or `tail -f`
// sees it live; at the end the summary. When the port fails, the reason
// goes to stderr in the words the other commands use; in JSON the summary
// carries it too. When stdout stops taking the output (a closed pipe) the
// monitor ends. Nothing is written to the journal.
#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "settings/LinkSettings.h"

// Listens until the duration of `line`, a stop signal, a failure of the
// port or of stdout. Returns the exit status: 0 ended by the duration or a
// stop signal, 1 the port failed. Output that stdout did not take is left
// for the caller to see in stdout's error flag.
int RunMonitorCommand(const CommandLine& line, const LinkSettings& settings,
                      Console& console);
