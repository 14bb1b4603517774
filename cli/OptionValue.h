// OptionValue: the options of mbtester-cli that take a value, and their
// values.
//
// Such an option is given as "--name VALUE" or as "--name=VALUE". The value
// is taken as it stands, whatever it is ("--", an option, an empty text):
// the option's own parser judges it. Every option with a value is taken
// here, so that both forms mean the same for each of them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

// The name among `names` that `arg` gives ("--baud" of "--baud" or
// "--baud=LIST"), or nullptr when it gives none of them ("--bauds" gives
// none).
const char* OptionNamed(const std::string& arg, std::span<const char* const> names);

// The value of option `name`, which args[i] gives: the text after "=" in
// args[i], or else the next argument, which `i` then moves to. nullopt when
// args[i] is "--name" and the last argument; `i` is unchanged then.
std::optional<std::string> TakeOptionValue(const std::vector<std::string>& args, size_t& i,
                                           const std::string& name);
