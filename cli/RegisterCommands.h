// RegisterCommands: `mbtester-cli read|write|identify`, one device's
// registers, and who it is, on the console.
//
// Both run a register session (operations/RegisterSession.h) on the port of
// settings.ini, with the console (Console.h) as its event
// pump, so that Ctrl-C, SIGTERM and SIGHUP stop them as they stop the other
// commands; the journal gets the session's block.
//
// read prints one line per value (text), one CSV row per value, or one JSON
// object per read; with --poll it reads every interval, each read with its
// time stamp, flushed at once so that a pipe or `tail -f` sees it live, and
// sums up at the end. A failed request is said on stderr (text: with its time
// stamp when polling) and, in CSV and JSON, in its row or object too; a poll
// goes on after it. write asks "Вы уверены?" unless --yes, writes, reads the
// registers back and says whether the device took the values. identify asks
// the device who it is (operations/Identification.h) and prints the lines
// of what it told, or one JSON object; when it tells nothing, why goes to
// stderr (and into the JSON object).
//
// What each prints and its exit status: docs/cli.md.
#pragma once

#include "cli/CommandLine.h"
#include "cli/Console.h"
#include "modbus/ModbusMaster.h"
#include "settings/LinkSettings.h"

// Runs the read, write or identify of `line` in the working directory (its
// settings.ini and journal) on the ports of `ports`. Returns the exit
// status: 0 when every request succeeded (a write read back what it wrote,
// identify got an answer of function 43 / MEI type 14 or 17), 1 otherwise
// or when declined. A poll ended by a stop signal has
// ended normally. Output that stdout did not take is left for the caller to
// see in stdout's error flag (and errno).
int RunRegisterCommand(const CommandLine& line, const LinkSettings& settings,
                       Console& console, const PortFactory& ports);
