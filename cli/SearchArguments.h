// SearchArguments: the options only the search of line settings (detect)
// takes.
//
// --baud, --parity and --stopbits each take a comma-separated list
// (--baud 19200,9600; --parity even,N; --stopbits 1,2), --timeout MS the
// wait for one answer; each is checked as soon as it is read, whatever the
// command, so that its error comes before the command's own. The flags
// --first and --apply take no value.
#pragma once

#include <optional>
#include <string>

#include "operations/LineSearch.h"

// The search options that take a value.
inline constexpr const char* kSearchValueOptions[] = {"--baud", "--parity", "--stopbits",
                                                      "--timeout"};

// Puts the value of search option `name` (one of kSearchValueOptions) into
// `options`: the list in the order given, each item once. Returns the usage
// error, or nullopt when the value is good; on an error `options` is
// unchanged.
std::optional<std::string> SetSearchOption(LineSearchOptions& options, const std::string& name,
                                           const std::string& value);
