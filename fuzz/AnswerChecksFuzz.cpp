// Fuzzes the answer checks of the Modbus master with arbitrary bytes.
//
// Input layout: slave, register count, first register (2 bytes, high first),
// a control byte, then the received frame. The control byte's low 7 bits pick
// the caller's answer capacity; its top bit asks for the frame's CRC to be
// made right first, so that the checks behind the CRC are reached too. The
// same bytes also go straight to the read and write checks as a PDU. Every
// outcome must keep the invariants the register services rely on; a broken
// one aborts, which the fuzzer reports as a crash.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "journal/OperationJournal.h"
#include "modbus/ModbusMaster.h"
#include "modbus/Modbusframe.h"

namespace {

void Require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

uint16_t Wire(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// A real journal, so that the journal lines of the checks are formatted and
// converted too; restarted now and then so the file stays small.
class FuzzJournal {
public:
    FuzzJournal() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mbt-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        journal_ = std::make_unique<OperationJournal>(dir_);
        journal_->Open();
    }
    ~FuzzJournal() {
        journal_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    OperationJournal* Next() {
        if (++uses_ % 2000 == 0) {
            journal_->Close();
            std::error_code ignored;
            std::filesystem::remove(journal_->Path(), ignored);
            journal_->Open();
        }
        return journal_.get();
    }

private:
    std::filesystem::path dir_;
    std::unique_ptr<OperationJournal> journal_;
    unsigned uses_ = 0;
};

void CheckReadInvariants(const uint8_t* pdu, uint32_t length, uint16_t count,
                         OperationJournal* journal) {
    constexpr uint16_t kUntouched = 0xA5A5;
    std::vector<uint16_t> values(count, kUntouched);
    const ModbusStatus status = CheckReadAnswer(pdu, length, count, values.data(), journal);
    Require(status == msOk || status == msLogicalError || status == msUnknownError ||
                status == msBadAnswer,
            "read check gives one of its four outcomes");
    if (length >= 1 && pdu[0] != 0x03) Require(status == msLogicalError, "foreign function first");
    if (status == msOk) {
        Require(length == 2 + 2u * count, "read ok only with the exact length");
        Require(pdu[1] == 2u * count, "read ok only when the byte count matches");
        for (uint16_t i = 0; i < count; ++i) {
            Require(values[i] == Wire(pdu + 2 + 2 * i), "values high byte first");
        }
    } else {
        Require(
            std::all_of(values.begin(), values.end(), [](uint16_t v) { return v == kUntouched; }),
            "values written only on msOk");
    }
}

void CheckWriteInvariants(const uint8_t* pdu, uint32_t length, uint16_t first, uint16_t count) {
    const ModbusStatus status = CheckWriteAnswer(pdu, length, first, count);
    Require(status == msOk || status == msLogicalError || status == msUnknownError,
            "write check gives one of its three outcomes");
    if (length >= 1 && pdu[0] != 0x10) Require(status == msLogicalError, "foreign function first");
    if (status == msOk) {
        Require(length == 5 && pdu[0] == 0x10, "write ok only for a 5-byte echo");
        Require(Wire(pdu + 1) == first && Wire(pdu + 3) == count, "echo names what was sent");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzJournal journals;
    constexpr size_t kHead = 5;
    if (size < kHead) return 0;
    const uint8_t slave = data[0];
    const uint16_t count = data[1];
    const uint16_t first = Wire(data + 2);
    const uint32_t capacity = (data[4] & 0x7F) == 0x7F ? kAnswerBufferSize : (data[4] & 0x7F) * 8u;
    const bool repairCrc = (data[4] & 0x80) != 0;

    std::vector<uint8_t> frame(data + kHead, data + size);
    if (repairCrc && frame.size() >= 2) {
        const uint16_t crc = Crc16(frame.data(), static_cast<uint32_t>(frame.size() - 2));
        frame[frame.size() - 2] = static_cast<uint8_t>(crc & 0xFF);
        frame[frame.size() - 1] = static_cast<uint8_t>(crc >> 8);
    }
    const auto n = static_cast<uint32_t>(frame.size());
    OperationJournal* journal = journals.Next();

    // Exactly `capacity` bytes, so that a write past it is caught.
    std::vector<uint8_t> answer(capacity, 0x5A);
    constexpr uint32_t kUnset = 0xDEADBEEF;
    uint32_t length = kUnset;
    const TransmitResult result =
        CheckAnswerFrame(slave, frame.data(), n, answer.data(), capacity, &length, journal);

    if (n < 5) Require(result == trTooShort, "fewer than 5 bytes is too short");
    switch (result) {
        case trOk:
            Require(n >= 5 && length == n - 3, "answer length is count - 3");
            Require(length <= capacity, "answer fits the buffer");
            Require(frame[0] == slave, "answer comes from the addressed slave");
            Require(Crc16(frame.data(), n) == 0, "whole frame checks to zero");
            Require(std::memcmp(answer.data(), frame.data() + 1, length) == 0,
                    "PDU equals the middle bytes");
            CheckReadInvariants(answer.data(), length, count, journal);
            CheckWriteInvariants(answer.data(), length, first, count);
            break;
        case trDataTooLong:
            Require(length == n - 3 && length > capacity, "too long means beyond capacity");
            Require(std::all_of(answer.begin(), answer.end(), [](uint8_t b) { return b == 0x5A; }),
                    "buffer untouched when too long");
            break;
        case trTooShort:
        case trCrcMismatch:
        case trSlaveMismatch:
            Require(length == kUnset, "length untouched on a rejected frame");
            break;
        default:
            Require(false, "frame check gives only its five outcomes");
    }

    // The service checks on the raw bytes as well, without the CRC gate.
    CheckReadInvariants(frame.data(), n, count, journal);
    CheckWriteInvariants(frame.data(), n, first, count);
    return 0;
}
