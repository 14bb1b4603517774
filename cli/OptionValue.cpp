/*
 * Matches an argument against option names and takes its value from "--name=value" or the next
 * argument.
 */
#include "cli/OptionValue.h"

const char* OptionNamed(const std::string& arg, std::span<const char* const> names) {
    for (const char* name : names) {
        const std::string option = name;
        if (arg == option || arg.rfind(option + "=", 0) == 0) return name;
    }
    return nullptr;
}

std::optional<std::string> TakeOptionValue(const std::vector<std::string>& args, size_t& i,
                                           const std::string& name) {
    const std::string& arg = args[i];
    // With name "--port", "--port=5" gives "5" and "--port=" an empty string, not nullopt.
    if (arg.size() > name.size()) return arg.substr(name.size() + 1);
    if (i + 1 == args.size()) return std::nullopt;
    return args[++i];
}
