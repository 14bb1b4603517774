// The correction behind "Обработать": zeros into the status block.
#include <cstdint>
#include <vector>

#include "modbus/StatusBlock.h"
#include "operations/DeviceOperations.h"

void DeviceOperations::CorrectionBtnClick() {
    // LogText keeps the previous outcome until this correction has one.
    RunServiceWrite(true, [&]() -> std::optional<ServiceWrite> {
        const std::optional<uint8_t> device = SelectedDevice(Selector::SetCorrectionId);
        if (!device) return std::nullopt;
        // The journal has always named 1132 and 1133 here although the
        // request writes 1150..1160; service logs are compared against this
        // text.
        return ServiceWrite{
            .tag = "CorrectionProcess",
            .device = *device,
            .first = kStatusFirst,
            .values = std::vector<uint16_t>(kStatusCount, 0),
            .opening = {},  // the event box is only cleared
            .journalLine =
                "[DEBUG] CorrectionProcess : Пытаемся установить регистры 1132 и 1133 в 0 \n",
            .successLine = "Получен результат. Регистры установлены в 0 \n",
            .whereToLook = {},
        };
    });
}
