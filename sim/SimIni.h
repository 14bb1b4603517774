// SimIni: the simulator's config file, plain INI text, read into a BusConfig.
//
// Section [bus] sets the line (baud, format, pacing, echo, register,
// frame_gap_ms); every section [device NAME] adds one device, which may
// listen at a baud and format of its own. A [bus] with `baud` or `format`
// makes its devices hear only a master at those settings (checkLine). A
// device's map is given by ranges per table (holding, holding_ro, input,
// coils, coils_ro, discrete; `registers` is the old name of `holding`), its
// values by `address:value` items per table and type (holding_values,
// input_f32, input_text, coil_values, ...), where a value is a number, a text
// in double quotes or a live value such as sine(21.5, 0.5, 60s); the
// functions it serves by functions, register_writes and coil_writes; what it
// tells of itself by the identification keys (vendor, product_code,
// revision, vendor_url, product_name, model_name, application_name: texts
// for function 43) and server_id, run_indicator, server_id_text (function
// 17).
//
// A ';' or '#' at the start of a line or after a blank begins a comment
// (not within a text in double quotes); names of sections and keys ignore
// letter case. Every key is checked when it is read, and the values of a
// device against its map once its section is whole: an unknown section or
// key, a value that is not a number or out of range, a key given twice, a
// value outside the map or on an item that has one already: all are errors
// that name the file, the line and the key. docs/mbsim.md describes every
// key.
//
// The demo line (sim/demo.ini) is built into the library, so the program can
// run without any file.
//
// The reading is done in files of one job each: SimIni.cpp (the lines and
// sections, the [bus] keys, the demo line), SimIniDevice.cpp (a device
// section and its checks), SimIniValueKeys.cpp (the value keys),
// SimIniFields.cpp (the value of one key) and SimIniFile.cpp (the file).
#pragma once

#include <string>

#include "sim/SimConfig.h"

// Reads config `text`; `name` stands for the file in messages. On success
// fills `*config` and returns true. On failure returns false, leaves
// `*config` unchanged and sets `*error` to "name:line: key 'k': what is
// wrong" (or "name:line: ..." when no key is concerned).
bool ParseSimConfig(const std::string& text, const std::string& name, BusConfig* config,
                    std::string* error);

// Reads the file at `path` as ParseSimConfig does; a file that cannot be read
// is an error too ("path: cannot read: reason"), and so is anything that is
// not a regular file, such as a folder, a FIFO or a device ("path: not a
// regular file (a folder)"); such a path is never opened.
bool LoadSimConfig(const std::string& path, BusConfig* config, std::string* error);

// The text of sim/demo.ini as built in, and the line it describes.
const char* DemoConfigText();
BusConfig DemoConfig();
