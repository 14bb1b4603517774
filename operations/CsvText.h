// CsvText: one field of the CSV files the program writes (register reads,
// the register window's table and trend), as RFC 4180 has it.
#pragma once

#include <string>

// `text` as it is, or in double quotes (each quote doubled) when it holds a
// comma, a quote or a line break.
std::string CsvField(const std::string& text);
