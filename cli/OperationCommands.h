// OperationCommands: `mbtester-cli scan|change|correct|reset|detect`, the
// device operations of the main window on the console.
//
// Each command calls its device operation (operations/DeviceOperations.h)
// with the addresses of the command line, holding the line meanwhile (a stop
// signal stops its holder), after "Вы уверены?" where it changes a device,
// with the console as its event pump. What the operation gives back is
// printed: the scan's record as the window's lists (or CSV or JSON) with the
// event box's lines, a service operation's outcome as the window's result
// field says it, the search's combinations as they are tried.
//
// What each command prints and its exit status: docs/cli.md. An error that
// escapes an operation is reported on stderr and fails the run (status 1)
// with nothing more on stdout: what it had found is half an operation.
#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "modbus/ModbusMaster.h"
#include "settings/SettingsStore.h"

// Runs the operation command of `line` (Scan, Change, Correct, Reset or
// Detect) in the working directory (its settings.ini and journal) on the
// ports of `ports`, with `store` in effect (detect --apply changes it).
// Returns the exit status: 0 success, 1 the operation failed, was declined
// or stopped, 2 a search behind a gateway. Output that stdout did not take
// is left for the caller to see in stdout's error flag.
int RunOperationCommand(const CommandLine& line, SettingsStore& store, Console& console,
                        const PortFactory& ports);
