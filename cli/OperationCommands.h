// OperationCommands: `mbtester-cli scan|change|correct|reset|detect`, the
// device operations of the main window on the console.
//
// The commands drive the window's own presenter (ui/MainPresenter.h) over
// ConsoleWidgets, as a user drives the window: the presenter is the MainView
// the operations talk to, fills the address lists and preselects the stored
// scan range (FormCreate); the command selects its addresses in the lists
// and clicks the operation's button; a stop signal clicks Stop. The results
// are read back from the controls: the four result lists, the two selectors
// the scan fills and the event box (scan), the result field (change,
// correct, reset). The search (detect) runs the operation directly, as the
// window's search dialog does, with the console as its event pump.
//
// What each command prints and its exit status: docs/cli.md. An error that
// escapes an operation is reported on stderr and fails the run (status 1)
// with nothing on stdout: what the controls hold then is half an operation.
#pragma once

#include "cli/CommandLine.h"
#include "cli/ConsoleWidgets.h"
#include "modbus/ModbusMaster.h"
#include "settings/SettingsStore.h"

// Runs the operation command of `line` (Scan, Change, Correct, Reset or
// Detect) in the working directory (its settings.ini and journal) on the
// ports of `ports`, with `store` in effect (detect --apply changes it).
// Returns the exit status: 0 success, 1 the operation failed, was declined
// or stopped, 2 a search behind a gateway. Output that stdout did not take
// is left for the caller to see in stdout's error flag.
int RunOperationCommand(const CommandLine& line, SettingsStore& store, ConsoleWidgets& widgets,
                        const PortFactory& ports);
