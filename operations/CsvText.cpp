/*
 * Passes plain fields through unchanged; a"b becomes "a""b", with the outer quotes added.
 */
#include "operations/CsvText.h"

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}
