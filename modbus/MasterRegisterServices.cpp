// The holding-register services of ModbusMaster, functions 3 and 16: their
// requests, and their answers reduced to a ModbusStatus.
#include "modbus/ModbusMaster.h"

#include <bit>
#include <functional>
#include <vector>

#include "modbus/FrameDecoder.h"
#include "modbus/Modbusframe.h"

// CopyReversed with two one-byte units is the wire/host swap only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little);

namespace {

uint16_t Swapped(uint16_t value) {
    uint16_t swapped = 0;
    CopyReversed(&swapped, &value, 2, 1);
    return swapped;
}

// The status of a service's exchange that ended with `result`, its answer
// to `function` judged by `check` when one came. A gateway's exception 0x0A
// or 0x0B speaks for a device that did not answer: msNoAnswer, journaled
// under the name of the `service`.
ModbusStatus ServiceStatus(OperationJournal& journal, const char* service, uint8_t function,
                           TransmitResult result, const uint8_t* answer, uint32_t answerLength,
                           const std::function<ModbusStatus()>& check) {
    if (result != trOk) return StatusOfTransmitResult(result);
    const uint8_t gateway = GatewayExceptionOf(function, answer, answerLength);
    if (gateway == 0) return check();
    journal.Write("[ERROR] %s: исключение %d: %s \n", service, gateway,
                  ExceptionText(gateway).c_str());
    return msNoAnswer;
}

}  // namespace

ModbusStatus ModbusMaster::ReadHoldingRegisters(uint8_t slave, uint16_t first, uint16_t count,
                                                uint16_t* values) {
    journal_.Write("[DEBUG] ReadHoldingRegisters: ---------------------------------- \n");
    // Function 3: function code, first register, register count.
    uint8_t pdu[1 + 2 + 2];
    pdu[0] = 0x03;
    CopyReversed(pdu + 1, &first, 2, 1);
    CopyReversed(pdu + 3, &count, 2, 1);
    journal_.Write(
        "[DEBUG] ReadHoldingRegisters: base = %d count = %d base_rev = %d count_rev = %d \n", first,
        count, Swapped(first), Swapped(count));

    uint8_t answer[kAnswerBufferSize];
    uint32_t answerLength = 0;
    const TransmitResult result = ModbusDataTransmitting(
        slave, pdu, static_cast<int32_t>(sizeof pdu), answer, kAnswerBufferSize, &answerLength);
    const ModbusStatus status = ServiceStatus(
        journal_, "ReadHoldingRegisters", pdu[0], result, answer, answerLength,
        [&] { return CheckReadAnswer(answer, answerLength, count, values, &journal_); });
    journal_.Write("[DEBUG] ReadHoldingRegisters: ---------------------------------- \n");
    return status;
}

ModbusStatus ModbusMaster::WriteHoldingRegisters(uint8_t slave, uint16_t first, uint16_t count,
                                                 const uint16_t* values) {
    journal_.Write("[DEBUG] ---------------------------------- \n");
    journal_.Write("[DEBUG] -- === WriteHoldingRegisters === -- \n");
    journal_.Write("[DEBUG] ---------------------------------- \n");
    // Function 16: function code, first register, register count, byte count
    // (one byte, so only its low 8 bits go out), then the values.
    std::vector<uint8_t> pdu(1 + 2 + 2 + 1 + 2 * static_cast<size_t>(count));
    pdu[0] = 0x10;
    CopyReversed(&pdu[1], &first, 2, 1);
    CopyReversed(&pdu[3], &count, 2, 1);
    pdu[5] = static_cast<uint8_t>((2u * count) & 0xFFu);
    for (size_t i = 0; i < count; ++i) CopyReversed(&pdu[6 + 2 * i], &values[i], 2, 1);

    uint8_t answer[kAnswerBufferSize];
    uint32_t answerLength = 0;
    const TransmitResult result =
        ModbusDataTransmitting(slave, pdu.data(), static_cast<int32_t>(pdu.size()), answer,
                               kAnswerBufferSize, &answerLength);
    const ModbusStatus status =
        ServiceStatus(journal_, "WriteHoldingRegisters", pdu[0], result, answer, answerLength,
                      [&] { return CheckWriteAnswer(answer, answerLength, first, count); });
    journal_.Write("[DEBUG] ---------------------------------- \n");
    return status;
}
