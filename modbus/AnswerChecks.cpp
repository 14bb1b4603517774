// The answer checks of the exchange and of the two register services. They
// look only at the bytes they are given (and write journal lines), so they
// are tested and fuzzed without a port.
#include <cstring>

#include "modbus/ByteDump.h"
#include "modbus/ModbusMaster.h"
#include "modbus/Modbusframe.h"

namespace {

constexpr uint8_t kReadFunction = 0x03;
constexpr uint8_t kWriteFunction = 0x10;
// Read answer PDU: function + byte count + 2 bytes per register.
constexpr uint32_t kReadAnswerHead = 2;
// Write answer PDU: function + first register (2) + register count (2).
constexpr uint32_t kWriteAnswerSize = 5;

bool JournalOpen(const OperationJournal* journal) { return journal && journal->LogOpened(); }

// A 16-bit field of the wire (high byte first) as a host value.
uint16_t WireField(const uint8_t* wire) {
    uint16_t value = 0;
    CopyReversed(&value, wire, 2, 1);
    return value;
}

}  // namespace

TransmitResult CheckAnswerFrame(uint8_t slave, const uint8_t* frame, uint32_t count,
                                uint8_t* answer, uint32_t answerCapacity, uint32_t* answerLength,
                                OperationJournal* journal, const std::vector<uint8_t>& wire) {
    if (JournalOpen(journal)) {
        journal->Write("[DEBUG] ModbusDataTransmitting: получен пакет\n");
        journal->Write("[DEBUG] ModbusDataTransmitting: %s\n",
                       wire.empty() ? ByteDump(frame, count).c_str()
                                    : ByteDump(wire.data(), wire.size()).c_str());
    }
    if (count < kMinAnswerSize) {
        if (journal) journal->Write("[ERROR] ModbusDataTransmitting: слишком короткий ответ\n");
        return trTooShort;
    }
    const uint16_t computed = Crc16(frame, count - kCrcSize);
    const uint16_t received =
        static_cast<uint16_t>(frame[count - 2] | static_cast<uint16_t>(frame[count - 1]) << 8);
    if (computed != received) {
        if (journal) {
            journal->Write("[ERROR] ModbusDataTransmitting: CRC error %d %d\n", computed, received);
        }
        return trCrcMismatch;
    }
    if (journal) {
        journal->Write("[DEBUG] ModbusDataTransmitting: CRC совпадают %d %d\n", computed, received);
    }
    if (frame[0] != slave) {
        if (journal) {
            journal->Write("[ERROR] ModbusDataTransmitting: номера slave не совпадают %d %d\n",
                           slave, frame[0]);
        }
        return trSlaveMismatch;
    }
    const uint32_t pduLength = count - static_cast<uint32_t>(kFrameOverhead);
    if (answerLength) *answerLength = pduLength;
    if (pduLength > answerCapacity) {
        // The line keeps the historic spelling: stored journals are compared
        // by readers that look for it.
        if (journal) {
            journal->Write("[ERROR] ModbusDataTransmitting: сдишком длинное поле данных %d %d\n",
                           static_cast<int>(answerCapacity), static_cast<int>(pduLength));
        }
        return trDataTooLong;
    }
    std::memcpy(answer, frame + kAddressSize, pduLength);
    return trOk;
}

uint8_t GatewayExceptionOf(uint8_t function, const uint8_t* pdu, uint32_t length) {
    if (length != 2 || pdu[0] != (function | 0x80u)) return 0;
    return pdu[1] == kGatewayNoPath || pdu[1] == kGatewayTargetSilent ? pdu[1] : 0;
}

ModbusStatus CheckReadAnswer(const uint8_t* pdu, uint32_t length, uint16_t count, uint16_t* values,
                             OperationJournal* journal) {
    // The order of the checks is part of the contract: a foreign function code
    // (an exception answer among them) is reported before a wrong length, and
    // a wrong length before the byte-count field is looked at.
    if (length >= 1 && pdu[0] != kReadFunction) return msLogicalError;
    const uint32_t dataBytes = 2u * count;
    if (length != kReadAnswerHead + dataBytes) return msUnknownError;
    if (pdu[1] != dataBytes) {
        if (journal) {
            journal->Write(
                "[DEBUG] ReadHoldingRegisters: поле bytes_count равно %d, но реально "
                "запрашивалось %d\n ",
                pdu[1], static_cast<int>(dataBytes));
        }
        return msBadAnswer;
    }
    std::string dump;
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = WireField(pdu + kReadAnswerHead + 2 * i);
        dump += "[" + std::to_string(values[i]) + "]";
    }
    if (journal) {
        journal->Write("[DEBUG] ReadHoldingRegisters: значения регистров : %s\n", dump.c_str());
    }
    return msOk;
}

ModbusStatus CheckWriteAnswer(const uint8_t* pdu, uint32_t length, uint16_t first, uint16_t count) {
    if (length >= 1 && pdu[0] != kWriteFunction) return msLogicalError;
    if (length != kWriteAnswerSize) return msUnknownError;
    // The echo must name the same registers; a differing echo is no
    // confirmation of what was written.
    if (WireField(pdu + 1) != first || WireField(pdu + 3) != count) return msUnknownError;
    return msOk;
}
