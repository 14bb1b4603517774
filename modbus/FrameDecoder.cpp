#include "modbus/FrameDecoder.h"

#include <array>

#include "modbus/Modbusframe.h"

namespace {

constexpr uint8_t kReadFunction = 0x03;
constexpr uint8_t kWriteFunction = 0x10;
// Write request: address, function, first (2), count (2), byte count, data, CRC (2).
constexpr size_t kWriteRequestOverhead = 1 + 1 + 2 + 2 + 1 + 2;

uint16_t Word(const uint8_t* high) { return static_cast<uint16_t>(high[0] << 8 | high[1]); }

// Registers of `dataBytes` bytes from `data`, but no further than the CRC
// before `end`: a frame cut short holds fewer than its byte count says.
std::vector<uint16_t> Registers(const uint8_t* data, size_t dataBytes, const uint8_t* end) {
    const size_t available = end - kCrcSize > data ? static_cast<size_t>(end - kCrcSize - data) : 0;
    const size_t usable = dataBytes < available ? dataBytes : available;
    std::vector<uint16_t> values;
    values.reserve(usable / 2);
    for (size_t i = 0; i + 1 < usable; i += 2) values.push_back(Word(data + i));
    return values;
}

}  // namespace

DecodedFrame DecodeFrame(const uint8_t* bytes, size_t size) {
    DecodedFrame frame;
    if (size >= 1) frame.address = bytes[0];
    if (size >= 2) frame.function = bytes[1];
    if (size < kMinFrameSize) return frame;
    frame.crcOk = Crc16(bytes, static_cast<uint32_t>(size)) == 0;
    const uint8_t* end = bytes + size;

    if (frame.function & kExceptionBit) {
        frame.kind = fkException;
        frame.wellFormed = size == kExceptionAnswerSize;
        if (size >= kExceptionAnswerSize) frame.exception = bytes[2];
    } else if (frame.function == kReadFunction && size == kReadRequestSize) {
        frame.kind = fkReadRequest;
        frame.first = Word(bytes + 2);
        frame.count = Word(bytes + 4);
        frame.wellFormed = true;
    } else if (frame.function == kReadFunction) {
        frame.kind = fkReadAnswer;
        frame.byteCount = bytes[2];
        frame.values = Registers(bytes + 3, frame.byteCount, end);
        frame.wellFormed =
            size == kCountedAnswerOverhead + frame.byteCount && frame.byteCount % 2 == 0;
    } else if (frame.function == kWriteFunction && size <= kWriteAnswerSize) {
        // Shorter than a write answer is a write answer cut short: a
        // request never is that short.
        frame.kind = fkWriteAnswer;
        frame.wellFormed = size == kWriteAnswerSize;
        if (frame.wellFormed) {
            frame.first = Word(bytes + 2);
            frame.count = Word(bytes + 4);
        }
    } else if (frame.function == kWriteFunction) {
        frame.kind = fkWriteRequest;
        frame.first = Word(bytes + 2);
        frame.count = Word(bytes + 4);
        frame.byteCount = bytes[6];
        frame.values = Registers(bytes + 7, frame.byteCount, end);
        frame.wellFormed =
            size == kWriteRequestOverhead + frame.byteCount && frame.byteCount == 2u * frame.count;
    } else {
        frame.kind = fkOther;
    }
    return frame;
}

bool IsRequestKind(FrameKind kind) { return kind == fkReadRequest || kind == fkWriteRequest; }

bool IsAnswerKind(FrameKind kind) {
    return kind == fkReadAnswer || kind == fkWriteAnswer || kind == fkException;
}

size_t ExpectedAnswerSize(const DecodedFrame& request) {
    if (request.kind == fkReadRequest) return RegisterReadAnswerSize(request.count);
    if (request.kind == fkWriteRequest) return kWriteAnswerSize;
    return 0;
}

namespace {

// The sizes a request or an answer of the function code at bytes[1] can
// have, read from the `size` bytes there are (0: no second size, or none);
// answers by WholeAnswerSize. Only exceptions and the functions whose
// requests have a size known here: the reads (1 to 4, the layout of
// function 3), the single writes (5, 6: request and answer alike) and the
// multiple writes (15, 16).
std::array<size_t, 2> FrameSizes(const uint8_t* bytes, size_t size) {
    std::array<size_t, 2> sizes = {0, 0};
    if (size < kMinFrameSize) return sizes;
    const uint8_t function = bytes[1];
    if (function & kExceptionBit) {
        sizes[0] = WholeAnswerSize(bytes, size);
    } else if (function >= 1 && function <= 4) {
        sizes[0] = kReadRequestSize;
        sizes[1] = WholeAnswerSize(bytes, size);
    } else if (function == 5 || function == 6) {
        sizes[0] = WholeAnswerSize(bytes, size);
    } else if (function == 15 || function == kWriteFunction) {
        sizes[0] = WholeAnswerSize(bytes, size);
        if (size > 6) sizes[1] = kWriteRequestOverhead + bytes[6];
    }
    return sizes;
}

}  // namespace

size_t LeadingFrameSize(const uint8_t* bytes, size_t size) {
    if (size <= kMinFrameSize) return 0;
    for (size_t length : FrameSizes(bytes, size)) {
        if (length >= kMinFrameSize && length < size &&
            Crc16(bytes, static_cast<uint32_t>(length)) == 0)
            return length;
    }
    return 0;
}

bool WholeFrame(const uint8_t* bytes, size_t size) {
    if (size < kMinFrameSize || Crc16(bytes, static_cast<uint32_t>(size)) != 0) return false;
    const std::array<size_t, 2> sizes = FrameSizes(bytes, size);
    return sizes[0] == 0 || sizes[0] == size || sizes[1] == size;
}

bool WholeFrames(const uint8_t* bytes, size_t size) {
    while (size >= kMinFrameSize) {
        for (size_t length : FrameSizes(bytes, size)) {
            if (length == size && Crc16(bytes, static_cast<uint32_t>(size)) == 0) return true;
        }
        const size_t head = LeadingFrameSize(bytes, size);
        if (head == 0) return false;
        bytes += head;
        size -= head;
    }
    return false;
}

const char* ExceptionName(uint8_t code) {
    switch (code) {
        case 1:
            return "недопустимая функция";
        case 2:
            return "недопустимый адрес данных";
        case 3:
            return "недопустимое значение данных";
        case 4:
            return "отказ устройства";
        case 5:
            return "подтверждение (выполняется долго)";
        case 6:
            return "устройство занято";
        case 8:
            return "ошибка чётности памяти";
        case 10:
            return "шлюз: нет пути к устройству";
        case 11:
            return "шлюз: устройство не ответило";
        default:
            return nullptr;
    }
}

std::string ExceptionText(uint8_t code) {
    const char* name = ExceptionName(code);
    return name ? name : "исключение " + std::to_string(code);
}
