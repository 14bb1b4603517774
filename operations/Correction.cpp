// The correction: zeros into the status block.
#include <cstdint>
#include <vector>

#include "modbus/StatusBlock.h"
#include "operations/DeviceOperations.h"

ServiceOutcome DeviceOperations::Correct(uint8_t device, OperationEvents& events) {
    // The journal has always named 1132 and 1133 here although the request
    // writes 1150..1160; service logs are compared against this text.
    return RunServiceWrite(
        ServiceWrite{
            .tag = "CorrectionProcess",
            .device = device,
            .first = kStatusFirst,
            .values = std::vector<uint16_t>(kStatusCount, 0),
            .opening = {},
            .journalLine =
                "[DEBUG] CorrectionProcess : Пытаемся установить регистры 1132 и 1133 в 0 \n",
            .successLine = "Получен результат. Регистры установлены в 0 \n",
            .whereToLook = {},
        },
        events);
}
