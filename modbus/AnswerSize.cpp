#include "modbus/AnswerSize.h"

#include "modbus/DeviceIdentification.h"
#include "modbus/Modbusframe.h"

namespace {

// Function 43 / MEI type 14: the fixed part, then each object's id, length
// and bytes; 0 while the objects' lengths are not all in yet, and for
// another MEI type.
size_t WholeDeviceIdAnswerSize(const uint8_t* frame, size_t count) {
    constexpr size_t kHead = kAddressSize + kDeviceIdHead;
    if (count < kHead || frame[2] != kDeviceIdMeiType) return 0;
    size_t size = kHead;
    for (size_t i = 0; i < frame[kHead - 1]; ++i) {
        if (size + kDeviceIdObjectHead > count) return 0;
        size += kDeviceIdObjectHead + frame[size + 1];
    }
    return size + kCrcSize;
}

}  // namespace

size_t WholeAnswerSize(const uint8_t* frame, size_t count) {
    if (count < 2) return 0;
    const uint8_t function = frame[1];
    if (function & 0x80u) return kExceptionAnswerSize;
    switch (function) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case kServerIdFunction:
            return count >= 3 ? kCountedAnswerOverhead + frame[2] : 0;
        case 0x05:
        case 0x06:
        case 0x0F:
        case 0x10:
            return kWriteAnswerSize;
        case kDeviceIdFunction:
            return WholeDeviceIdAnswerSize(frame, count);
        default:
            return 0;
    }
}
