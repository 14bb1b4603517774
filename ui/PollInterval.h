// PollInterval: the poll interval of the register window as the user types
// or picks it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

// The item that reads once instead of polling.
inline constexpr const char* kPollOnce = "однократно";

// A poll interval as typed: "однократно" (or nothing) is none; else seconds,
// with ',' or '.', an optional "с" after them ("0,5 с", "2"), between 0.1
// and 60. Throws std::invalid_argument with the sentence to show otherwise.
std::optional<std::chrono::milliseconds> ParsePollInterval(const std::string& text);
