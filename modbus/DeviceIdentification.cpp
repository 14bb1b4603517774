/*
 * Turns the answer PDUs of functions 43 and 17 into structures and makes their contents readable.
 * Both decoders work front to back, checking that bytes exist before reading them, and return a
 * Russian error text or an empty string for success. Each fills a local reply and moves it to the
 * caller's output as its last step, so an early return leaves that output as it was. The remaining
 * helpers are independent of the decoders and keep no changing state.
 */
#include "modbus/DeviceIdentification.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace {

// Function 17's answer: function code and byte count before the data.
constexpr size_t kServerIdHead = 1 + 1;

}  // namespace

std::string DecodeDeviceIdReply(const uint8_t* pdu, size_t size, DeviceIdReply* out) {
    DeviceIdReply decoded;
    DeviceIdReply* reply = &decoded;
    if (size < 2 || pdu[0] != kDeviceIdFunction) return "ответ другой функции";
    if (pdu[1] != kDeviceIdMeiType) {
        char text[64];
        std::snprintf(text, sizeof text, "тип MEI 0x%02X вместо 0x0E", pdu[1]);
        return text;
    }
    // The MEI type is tested before this, so a short answer of another type is reported by its
    // type. From here on bytes 2 to 6 can be read.
    if (size < kDeviceIdHead) return "ответ короче заголовка (" + std::to_string(size) + " байт)";
    reply->code = pdu[2];
    reply->conformity = pdu[3];
    if (pdu[4] != kNoMoreObjects && pdu[4] != kMoreObjects) {
        char text[96];
        std::snprintf(text, sizeof text, "признак продолжения 0x%02X (допустимы 0x00 и 0xFF)",
                      pdu[4]);
        return text;
    }
    reply->moreFollows = pdu[4] == kMoreObjects;
    reply->nextObject = pdu[5];
    const size_t count = pdu[6];
    if (count == 0) return "в ответе нет ни одного объекта";
    reply->objects.clear();
    size_t at = kDeviceIdHead;
    // Invariant: at is the offset of the next object's id and does not pass size. With size 12 and
    // one object of length 3, at goes 7, 9, 12. An object of length 0 is accepted with an empty
    // value.
    for (size_t i = 0; i < count; ++i) {
        if (at + kDeviceIdObjectHead > size) {
            return "объявлено объектов: " + std::to_string(count) +
                   ", пришло: " + std::to_string(i);
        }
        const uint8_t id = pdu[at];
        const size_t length = pdu[at + 1];
        at += kDeviceIdObjectHead;
        if (at + length > size) {
            return "длина объекта " + std::to_string(id) + " (" + std::to_string(length) +
                   " байт) выходит за конец ответа";
        }
        reply->objects.push_back(
            {id, std::string(reinterpret_cast<const char*>(pdu + at), length)});
        at += length;
    }
    if (at != size) {
        return "после объектов лишние байты: " + std::to_string(size - at);
    }
    *out = std::move(decoded);
    return {};
}

std::string DecodeServerIdReply(const uint8_t* pdu, size_t size, ServerIdReply* out) {
    if (size < 1 || pdu[0] != kServerIdFunction) return "ответ другой функции";
    if (size < kServerIdHead) return "ответ без счётчика байтов";
    const size_t count = pdu[1];
    // The check above makes size at least 2, so the subtraction cannot wrap round.
    if (count != size - kServerIdHead) {
        return "счётчик байтов " + std::to_string(count) + ", пришло байтов данных " +
               std::to_string(size - kServerIdHead);
    }
    if (count == 0) return "в ответе нет данных";
    ServerIdReply decoded;
    ServerIdReply* reply = &decoded;
    reply->data.assign(pdu + kServerIdHead, pdu + size);
    // Starts at 1 so that the server id keeps at least one byte. Data 52 54 FF 41 stops at 2:
    // server id 52 54, indicator FF, additional 41. Without a match it ends equal to count and the
    // indicator stays unset.
    size_t indicator = 1;
    while (indicator < count && reply->data[indicator] != kRunIndicatorOff &&
           reply->data[indicator] != kRunIndicatorOn)
        ++indicator;
    const auto begin = reply->data.begin();
    reply->serverId.assign(begin, begin + static_cast<std::ptrdiff_t>(indicator));
    if (indicator < count) {
        reply->runIndicator = reply->data[indicator];
        reply->additional.assign(begin + static_cast<std::ptrdiff_t>(indicator) + 1,
                                 reply->data.end());
    }
    *out = std::move(decoded);
    return {};
}

bool OffersRegularObjects(uint8_t conformity) {
    // Drops bit 7 before comparing: 0x82 becomes 2 and passes, 0x81 becomes 1 and does not.
    const uint8_t level = conformity & 0x7Fu;
    return level == dcRegular || level == dcExtended;
}

std::string IdentificationObjectName(uint8_t id) {
    static const char* const kNames[] = {"Производитель",      "Код изделия",      "Версия",
                                         "Сайт производителя", "Название изделия", "Модель",
                                         "Имя приложения"};
    // The position in the table is the object id, so the order of entries matters.
    if (id < std::size(kNames)) return kNames[id];
    char text[32];
    std::snprintf(text, sizeof text, "Объект 0x%02X", id);
    return text;
}

const char* IdentificationObjectKey(uint8_t id) {
    static const char* const kKeys[] = {"VendorName",         "ProductCode", "MajorMinorRevision",
                                        "VendorUrl",          "ProductName", "ModelName",
                                        "UserApplicationName"};
    // Must keep the same id order as the names in IdentificationObjectName.
    return id < std::size(kKeys) ? kKeys[id] : "";
}

std::string HexPairs(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (const uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        // The blank goes before every pair but the first, so none trails and no bytes give an
        // empty string.
        if (!text.empty()) text += ' ';
        text += pair;
    }
    return text;
}
