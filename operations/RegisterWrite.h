// RegisterWrite: a write of a device's registers or coils and the read of
// what it now holds, within a register session, for the register window's
// "Записать" and `mbtester-cli write` alike.
//
// The values go out by the function given: 6 or 5 one request per register
// (coil), stopping at the first that fails; 16 or 15 in one request. Then,
// unless the write was broken off before or by Stop, the session's block is
// read back, also after a failed write: a device may have taken what it did
// not confirm, or half of a value. A text written (`textOrder`) that read
// back as sent is then read on until it ends (operations/TextReadBack.h).
// The verdict says what the user is to be told; the front ends word it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modbus/RegisterValue.h"
#include "operations/RegisterSession.h"

// The function that writes `count` registers (coils with `bits`) unless
// another is chosen: 6 (5) for one, 16 (15) for more.
uint8_t UsualWriteFunction(bool bits, size_t count);

struct RegisterWrite {
    uint16_t address = 0;          // the first register (coil) written
    uint8_t function = 16;         // 5, 6, 15 or 16
    std::vector<uint16_t> values;  // from `address` on
    std::optional<WordOrder> textOrder;  // a text's word order; nullopt for any other value
};

enum class WriteVerdict : uint8_t {
    wvTook,          // read back as written
    wvFailed,        // the write failed (`outcome` says how)
    wvNotReadBack,   // written, but the read-back failed (`readBack`)
    wvDiffers,       // written, but the device holds other values (`back`)
    wvTextGoesOn,    // written and read back, but the text does not end there (`textEnd`)
};

struct RegisterWriteResult {
    WriteVerdict verdict = WriteVerdict::wvFailed;
    RegisterOutcome outcome;           // the write's, of its last request
    size_t written = 0;                // values the device confirmed
    std::optional<PollReading> readBack;  // the block read after the write, when one was made
    std::vector<uint16_t> back;        // the values written as read back (on a read-back)
    std::string textEnd;               // TextEndNote, with wvTextGoesOn
};

// Writes `write` into the device of the session begun on a block that holds
// the registers written, and reads the block back, as described above.
RegisterWriteResult WriteAndReadBack(RegisterSession& session, const RegisterWrite& write);
