// WriteFunctionChoice: by which function the register window writes, as the
// list "Запись" offers it and settings.ini keeps it ([registers]
// write_function).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class WriteFunctionChoice : uint8_t {
    wfAuto,      // 06 (05) for one register (coil), 16 (15) for more
    wfSingle,    // always 06, one request per register (05 for coils)
    wfMultiple,  // always 16 (15 for coils)
};

// [registers] write_function: "auto", "6", "16"; anything else reads as auto.
WriteFunctionChoice LoadWriteFunctionChoice(const std::string& settingsFile);
bool SaveWriteFunctionChoice(WriteFunctionChoice choice, const std::string& settingsFile);

// The function `choice` writes `count` registers (coils with `bits`) by:
// 6 or 16, 5 or 15.
uint8_t WriteFunctionFor(WriteFunctionChoice choice, bool bits, size_t count);
