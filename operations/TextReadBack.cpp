#include "operations/TextReadBack.h"

#include <algorithm>
#include <vector>

namespace {

// Exception 2: the device has no register at the address asked for.
constexpr uint8_t kIllegalDataAddress = 2;
// The most registers one read ahead takes.
constexpr uint16_t kReadAheadBlock = 8;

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
    // Most texts end within a register or two: the first read takes one,
    // each read after it twice as many up to kReadAheadBlock. A read that
    // reaches past the device's registers is refused whole (exception 2):
    // from then on one register at a time finds the last one.
    uint16_t block = 1;
    bool singles = false;
    while (!ended) {
        const uint32_t at = first + static_cast<uint32_t>(registers.size());
        const size_t aheadLeft = kMostReadAhead - (registers.size() - written.size());
        const size_t readLeft =
            registers.size() < kMaxReadRegisters ? kMaxReadRegisters - registers.size() : 0;
        const size_t addressLeft = at <= 0xFFFF ? size_t{0x10000} - at : 0;
        const size_t room = std::min({aheadLeft, readLeft, addressLeft});
        if (room == 0) {
            // Address 65535, or as far as one read of a text goes, ends it;
            // the read-ahead's own bound leaves the end unfound.
            end.endNotFound = aheadLeft == 0 && readLeft > 0 && addressLeft > 0;
            break;
        }
        const uint16_t count = static_cast<uint16_t>(std::min<size_t>(singles ? 1 : block, room));
        std::vector<uint16_t> got;
        const RegisterOutcome outcome = session.ReadAt(static_cast<uint16_t>(at), count, &got);
        if (outcome.reply.status == msLogicalError &&
            outcome.reply.exception == kIllegalDataAddress) {
            if (count == 1) break;
            singles = true;
            continue;
        }
        if (!outcome.ok()) {
            end.failure = outcome;
            break;
        }
        for (const uint16_t word : got) {
            registers.push_back(word);
            if (HoldsNul(word)) {
                ended = true;
                break;
            }
        }
        block = static_cast<uint16_t>(std::min<size_t>(2u * block, kReadAheadBlock));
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
        if (end.endNotFound) {
            note += "; конец текста не найден до регистра " +
                    std::to_string(end.after + end.continues - 1);
        }
        return note;
    }
    if (end.failure) return "конец текста не прочитан: " + end.failure->text;
    return "";
}
