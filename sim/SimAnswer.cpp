/*
 * Builds RTU frames, checks their CRC, and turns a good frame into the timed pieces a device
 * sends. Each fault in ShapeAnswer works on the bytes the one before it left, so the order of the
 * steps matters.
 */
#include "sim/SimAnswer.h"

#include "modbus/Modbusframe.h"

namespace {

void PutCrc(std::vector<uint8_t>& frame) {
    const uint16_t crc = Crc16(frame.data(), static_cast<uint32_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

}  // namespace

std::vector<uint8_t> MakeFrame(uint8_t address, const std::vector<uint8_t>& pdu) {
    std::vector<uint8_t> frame;
    frame.reserve(pdu.size() + kFrameOverhead);
    frame.push_back(address);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    PutCrc(frame);
    return frame;
}

bool FrameCrcOk(const uint8_t* frame, size_t size) {
    // Checked first, since `size - kCrcSize` would wrap round for a shorter frame.
    if (size < kAddressSize + 1 + kCrcSize) return false;
    const uint16_t crc = Crc16(frame, static_cast<uint32_t>(size - kCrcSize));
    return frame[size - 2] == (crc & 0xFF) && frame[size - 1] == (crc >> 8);
}

std::vector<AnswerPiece> ShapeAnswer(std::vector<uint8_t> frame, const DeviceFaults& faults) {
    if (faults.wrongAddress && frame.size() >= kFrameOverhead) {
        // PutCrc appends, so the old CRC has to go before the new one is computed.
        frame.resize(frame.size() - kCrcSize);
        frame[0] = *faults.wrongAddress;
        PutCrc(frame);
    }
    if (faults.badCrc && frame.size() >= kCrcSize) {
        frame[frame.size() - 2] ^= 0xFF;
        frame[frame.size() - 1] ^= 0xFF;
    }
    // A limit at or above the frame's length changes nothing. Noise comes later and is not counted
    // in it.
    if (faults.truncateTo && *faults.truncateTo < frame.size()) frame.resize(*faults.truncateTo);
    frame.insert(frame.begin(), faults.noise.begin(), faults.noise.end());

    std::vector<AnswerPiece> pieces;
    if (faults.splitGapMs > 0 && frame.size() >= 2) {
        // The halves include the noise; an odd length gives the second the extra byte, so 7 bytes
        // go out as 3 and 4.
        const auto middle = frame.begin() + static_cast<std::ptrdiff_t>(frame.size() / 2);
        pieces.push_back({faults.delayMs, std::vector<uint8_t>(frame.begin(), middle)});
        pieces.push_back({faults.splitGapMs, std::vector<uint8_t>(middle, frame.end())});
    } else {
        pieces.push_back({faults.delayMs, std::move(frame)});
    }
    return pieces;
}

uint32_t TotalDelayMs(const std::vector<AnswerPiece>& pieces) {
    uint32_t total = 0;
    for (const AnswerPiece& piece : pieces) total += piece.delayMs;
    return total;
}
