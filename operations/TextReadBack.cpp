#include "operations/TextReadBack.h"

#include <algorithm>
#include <vector>

namespace {

// Exception 2: the device has no register at the address asked for.
constexpr uint8_t kIllegalDataAddress = 2;

// Whichever byte is the text's first in the word order, a register with a
// zero byte holds the text's end.
bool HoldsNul(uint16_t word) { return (word >> 8) == 0 || (word & 0xFF) == 0; }

std::string TextOf(std::span<const uint16_t> registers, WordOrder order) {
    return DecodeValue(ValueType::vtStr, order, registers).value_or("");
}

}  // namespace

TextEnd ReadTextEnd(RegisterSession& session, uint16_t first, std::span<const uint16_t> written,
                    WordOrder order) {
    TextEnd end;
    end.after = static_cast<uint16_t>(first + written.size());
    std::vector<uint16_t> registers(written.begin(), written.end());
    bool ended = std::any_of(written.begin(), written.end(), HoldsNul);
    while (!ended && registers.size() < kMaxReadRegisters &&
           first + registers.size() <= uint32_t{0xFFFF}) {
        std::vector<uint16_t> one;
        const RegisterOutcome outcome =
            session.ReadAt(static_cast<uint16_t>(first + registers.size()), 1, &one);
        if (outcome.reply.status == msLogicalError &&
            outcome.reply.exception == kIllegalDataAddress)
            break;
        if (!outcome.ok()) {
            end.failure = outcome;
            break;
        }
        registers.push_back(one.at(0));
        ended = HoldsNul(one[0]);
    }
    end.text = TextOf(registers, order);
    // A register after the written ones adds to the text until the one that
    // ends it; that one adds a character when the NUL is its second byte.
    const std::span<const uint16_t> all(registers);
    for (size_t count = written.size(); count < registers.size(); ++count) {
        if (TextOf(all.first(count + 1), order) == TextOf(all.first(count), order)) break;
        ++end.continues;
    }
    return end;
}

std::string TextEndNote(const TextEnd& end) {
    if (end.continues > 0) {
        std::string where = end.continues == 1 ? "в регистре " + std::to_string(end.after)
                                               : "в регистрах " + std::to_string(end.after) + ".." +
                                                     std::to_string(end.after + end.continues - 1);
        std::string note = "текст продолжается " + where + ": " + end.text;
        if (end.failure) note += "; конец текста не прочитан: " + end.failure->text;
        return note;
    }
    if (end.failure) return "конец текста не прочитан: " + end.failure->text;
    return "";
}
