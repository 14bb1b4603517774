// Fuzzes the answer checks of the Modbus master, both ways.
//
// Input layout: slave, register count, first register (2 bytes, high first),
// a control byte, then the received frame. The control byte's low 7 bits pick
// the caller's answer capacity; its top bit asks for the frame's CRC to be
// made right first, so that the checks behind the CRC are reached too. The
// same bytes also go straight to the read and write checks as a PDU. Every
// outcome must keep the invariants the register services rely on; a broken
// one aborts, which the fuzzer reports as a crash.
//
// The other way round, the same bytes are made into answers that are right
// by construction, which the checks must accept with exactly their content:
// a frame from the addressed slave with a correct CRC (the frame bytes as its
// PDU), a read answer (03, byte count 2n, n values taken from the frame
// bytes; n from the count byte, 1 to 125) and a write echo (10, first
// register, quantity 1 to 123). A check that refuses a good answer, or
// accepts it with another length, PDU or values, aborts as well.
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

// PDU of a good read answer of n registers whose values are taken from
// `source` high byte first, cycling through it (zeros when it is empty).
std::vector<uint8_t> GoodReadAnswer(const std::vector<uint8_t>& source, uint16_t n,
                                    std::vector<uint16_t>* values) {
    std::vector<uint8_t> pdu{0x03, static_cast<uint8_t>(2 * n)};
    values->clear();
    for (uint16_t i = 0; i < n; ++i) {
        const uint8_t high = source.empty() ? 0 : source[(2u * i) % source.size()];
        const uint8_t low = source.empty() ? 0 : source[(2u * i + 1) % source.size()];
        pdu.push_back(high);
        pdu.push_back(low);
        values->push_back(static_cast<uint16_t>(high << 8 | low));
    }
    return pdu;
}

std::vector<uint8_t> WithCrc(uint8_t slave, const std::vector<uint8_t>& pdu) {
    std::vector<uint8_t> frame{slave};
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    const uint16_t crc = Crc16(frame.data(), static_cast<uint32_t>(frame.size()));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

// A good frame must pass with exactly its PDU, whether the buffer has room to
// spare or exactly the PDU's size; one byte less is too long.
void RequireFrameAccepted(uint8_t slave, const std::vector<uint8_t>& pdu,
                          OperationJournal* journal) {
    const std::vector<uint8_t> frame = WithCrc(slave, pdu);
    const auto n = static_cast<uint32_t>(frame.size());
    const auto size = static_cast<uint32_t>(pdu.size());
    for (const uint32_t capacity : {kAnswerBufferSize, size}) {
        std::vector<uint8_t> answer(capacity, 0x5A);
        uint32_t length = 0xDEADBEEF;
        const TransmitResult result =
            CheckAnswerFrame(slave, frame.data(), n, answer.data(), capacity, &length, journal);
        Require(result == trOk, "a good frame from the addressed slave is accepted");
        Require(length == size, "a good frame gives the length of its PDU");
        Require(std::memcmp(answer.data(), pdu.data(), size) == 0, "a good frame gives its PDU");
    }
    if (size > 0) {
        std::vector<uint8_t> answer(size - 1, 0x5A);
        uint32_t length = 0xDEADBEEF;
        const TransmitResult result = CheckAnswerFrame(slave, frame.data(), n, answer.data(),
                                                       size - 1, &length, journal);
        Require(result == trDataTooLong && length == size,
                "a good frame one byte beyond the capacity is too long");
    }
}

void CheckGoodAnswers(const uint8_t* data, size_t size, OperationJournal* journal) {
    const uint8_t slave = data[0];
    const std::vector<uint8_t> body(data + 5, data + size);

    // A frame: address, the body as PDU (2 to 253 bytes, as RTU allows), CRC.
    std::vector<uint8_t> pdu(body.begin(), body.begin() + std::min<size_t>(body.size(), 253));
    while (pdu.size() < 2) pdu.push_back(static_cast<uint8_t>(pdu.size()));
    RequireFrameAccepted(slave, pdu, journal);

    // A read answer of n registers, alone and through the frame check.
    const auto n = static_cast<uint16_t>(1 + data[1] % 125);
    std::vector<uint16_t> expected;
    const std::vector<uint8_t> read = GoodReadAnswer(body, n, &expected);
    std::vector<uint16_t> values(n, 0xA5A5);
    Require(CheckReadAnswer(read.data(), static_cast<uint32_t>(read.size()), n, values.data(),
                            journal) == msOk,
            "a good read answer is accepted");
    Require(values == expected, "a good read answer gives its values");
    RequireFrameAccepted(slave, read, journal);

    // A write echo naming what was written.
    const uint16_t first = Wire(data + 2);
    const auto quantity = static_cast<uint16_t>(1 + (data[4] | data[1] << 8) % 123);
    const std::vector<uint8_t> echo{0x10, static_cast<uint8_t>(first >> 8),
                                    static_cast<uint8_t>(first),
                                    static_cast<uint8_t>(quantity >> 8),
                                    static_cast<uint8_t>(quantity)};
    Require(CheckWriteAnswer(echo.data(), static_cast<uint32_t>(echo.size()), first, quantity) ==
                msOk,
            "a good write echo is accepted");
    RequireFrameAccepted(slave, echo, journal);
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

    // Without a journal: the lines are written above already, and the file
    // writes would take most of the time.
    CheckGoodAnswers(data, size, nullptr);
    return 0;
}
