/*
 * Writes values to a device, then reads the session's block back and compares the part that was
 * written, so success rests on what the device reports holding. Each check returns early with its
 * own verdict, and wvTook is reached only after all of them. A text gets one more check, which
 * follows it past the written registers.
 */
#include "operations/RegisterWrite.h"

#include <algorithm>

#include "operations/TextReadBack.h"

uint8_t UsualWriteFunction(bool bits, size_t count) {
    if (bits) return count == 1 ? 5 : 15;
    return count == 1 ? 6 : 16;
}

RegisterWriteResult WriteAndReadBack(RegisterSession& session, const RegisterWrite& write) {
    RegisterWriteResult result;
    const size_t count = write.values.size();
    if (write.function == 5 || write.function == 6) {
        // `written` is both index and confirmed count: if the third request fails, it stays 2 and
        // the first two values remain in the device.
        for (; result.written < count; ++result.written) {
            const uint16_t one[] = {write.values[result.written]};
            result.outcome = session.Write(
                write.function, static_cast<uint16_t>(write.address + result.written), one);
            if (!result.outcome.ok()) break;
        }
    } else {
        result.outcome = session.Write(write.function, write.address, write.values);
        if (result.outcome.ok()) result.written = count;
    }
    // Nothing went out, or Stop: there is nothing to read back.
    if (!result.outcome.ok() && result.outcome.reply.status == msAborted) return result;

    result.readBack = session.ReadOnce();
    const PollReading& back = *result.readBack;
    // The verdict is still the default wvFailed here; the reading stays in `readBack` for the
    // caller.
    if (!result.outcome.ok()) return result;
    if (!back.outcome.ok()) {
        result.verdict = WriteVerdict::wvNotReadBack;
        return result;
    }
    const size_t offset = static_cast<size_t>(write.address - session.Block().first);
    // With a block from 100 and a write at 102, the offset is 2. A short reading leaves `back`
    // shorter than the values, or empty, so the comparison below gives wvDiffers.
    if (back.values.size() >= offset) {
        const auto from = back.values.begin() + static_cast<std::ptrdiff_t>(offset);
        result.back.assign(from, from + static_cast<std::ptrdiff_t>(
                                            std::min(count, back.values.size() - offset)));
    }
    if (result.back != write.values) {
        result.verdict = WriteVerdict::wvDiffers;
        return result;
    }
    if (write.textOrder) {
        result.textEnd =
            TextEndNote(ReadTextEnd(session, write.address, write.values, *write.textOrder));
        if (!result.textEnd.empty()) {
            result.verdict = WriteVerdict::wvTextGoesOn;
            return result;
        }
    }
    result.verdict = WriteVerdict::wvTook;
    return result;
}
