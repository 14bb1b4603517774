// ArgumentText: the words and numbers of mbtester-cli's arguments, read the
// same way by every command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// A decimal number 1..`high` without sign or leading zero, as the slave
// addresses are written; nullopt for anything else ("0", "+5", "5x", "",
// a number above `high`).
std::optional<int32_t> DecimalArg(const std::string& text, int32_t high);

// `text` with the ASCII capitals made small: the words of the options
// ("EVEN", "Coils", "F32") are taken in any case.
std::string LowerArg(std::string text);
