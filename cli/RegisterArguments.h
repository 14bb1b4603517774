// RegisterArguments: the arguments and options of the register commands,
// read and write.
//
// read ADDRESS FIRST [COUNT] and write ADDRESS FIRST VALUE... take the
// options --table, --type, --order, --poll and --count (read) and
// --function (write), each with a value. ParseCommandLine gathers the
// options wherever they stand and checks the slave address; ParseRegisters
// checks the rest against one another once the command is known: the
// table, type and word order, the first register's protocol address, how
// much one request reads or writes, the poll, and the function. A write's
// values are encoded here (modbus/RegisterValue.h), so that a value the type
// cannot hold is a usage error before anything is sent.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

// The options of the register commands, each with a value.
inline constexpr const char* kRegisterOptions[] = {"--table", "--type",  "--order",
                                                   "--poll",  "--count", "--function"};

// The usage error for register option `name` given to a command that does
// not take it: "ключ --poll допустим только для read".
std::string RegisterOptionElsewhere(const std::string& name);

// Whether `arg` reads as a negative number ("-5", "-1.5", "-inf", "-NaN"):
// a value of write, not an option.
bool NegativeNumber(const std::string& arg);

// The arguments of read or write (`words`: the command and its arguments,
// the slave address already checked into line.first) and the register
// options (`options`: name to value) into line.registers. Returns the usage
// error, or nullopt; after an error line.registers is partly filled and not
// to be used.
std::optional<std::string> ParseRegisters(CommandLine& line, const std::vector<std::string>& words,
                                          const std::map<std::string, std::string>& options);
