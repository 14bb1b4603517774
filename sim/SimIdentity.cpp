/*
 * Checks the identification objects and server id of a device config and builds the answer PDUs
 * that report them. CheckIdentification sets the size limits that the two answer builders rely on:
 * they narrow lengths to one byte without testing them again, so a config has to pass it before
 * its data is served. Nothing is kept between calls; a long object stream continues only because
 * the master asks again with the id the last answer gave it.
 */
#include "sim/SimIdentity.h"

#include "sim/SimDevice.h"

namespace {

std::vector<uint8_t> Exception(uint8_t function, uint8_t code) {
    return {static_cast<uint8_t>(function | kExceptionFlag), code};
}

// The highest object id that the stream of `code` carries.
uint8_t LastObjectOf(uint8_t code) {
    switch (code) {
        case kReadBasicStream:
            return kLastBasicObject;
        case kReadRegularStream:
            return kLastRegularObject;
        default:
            // Reached by the extended stream only, since ReadDeviceIdAnswer handles code 4 before
            // it asks for a limit.
            return 0xFF;
    }
}

bool IsPrintableAscii(const std::string& text) {
    for (const char c : text) {
        // Bytes above 0x7F fail either way: as negative values where char is signed, as values
        // over 0x7E where it is not.
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

}  // namespace

uint8_t ConformityLevel(const std::map<uint8_t, std::string>& objects) {
    // The map is ordered, so its last key is the highest id. The emptiness test must come first,
    // because an empty map has no last element to read.
    return !objects.empty() && objects.rbegin()->first > kLastBasicObject ? kConformityRegular
                                                                          : kConformityBasic;
}

std::string CheckIdentification(const DeviceConfig& device) {
    const auto& objects = device.identification;
    if (!objects.empty()) {
        for (uint8_t id = ioVendorName; id <= kLastBasicObject; ++id) {
            if (objects.count(id) == 0) {
                return "function 43 needs all three basic objects (vendor, product code, "
                       "revision); object " +
                       std::to_string(id) + " is missing";
            }
        }
    }
    for (const auto& [id, text] : objects) {
        if (id > ioUserApplicationName) {
            return "identification object " + std::to_string(id) + " is none of 0 to 6";
        }
        if (text.size() > kMaxIdObjectSize) {
            return "identification object " + std::to_string(id) + " is longer than " +
                   std::to_string(kMaxIdObjectSize) + " characters";
        }
        if (!IsPrintableAscii(text)) {
            return "identification object " + std::to_string(id) +
                   " holds characters other than printable ASCII";
        }
    }
    if (device.serverId) {
        const ServerIdReport& report = *device.serverId;
        if (report.id.empty()) return "the server id needs at least one byte";
        // The 1 is the run indicator. A one-byte id with 249 bytes of text makes 251 and passes;
        // one more byte of text is refused.
        const size_t bytes = report.id.size() + 1 + report.text.size();
        if (bytes > kMaxServerIdBytes) {
            return "server id, run indicator and additional data make " + std::to_string(bytes) +
                   " bytes; function 17 answers at most " + std::to_string(kMaxServerIdBytes);
        }
        if (!IsPrintableAscii(report.text)) {
            return "the server id's additional data holds characters other than printable ASCII";
        }
    }
    return {};
}

std::vector<uint8_t> ReadDeviceIdAnswer(const std::map<uint8_t, std::string>& objects,
                                        const uint8_t* pdu, size_t size) {
    if (size < 2) return Exception(kEncapsulatedInterface, kIllegalDataValue);
    // The MEI type is judged before the full length, so another type gets exception 1 however long
    // the request is. The size test above keeps this read inside the PDU.
    if (pdu[1] != kMeiReadDeviceId) return Exception(kEncapsulatedInterface, kIllegalFunction);
    if (size != 4) return Exception(kEncapsulatedInterface, kIllegalDataValue);
    const uint8_t code = pdu[2];
    const uint8_t object = pdu[3];
    if (code < kReadBasicStream || code > kReadOneObject) {
        return Exception(kEncapsulatedInterface, kIllegalDataValue);
    }

    std::vector<uint8_t> answer{kEncapsulatedInterface, kMeiReadDeviceId, code,
                                ConformityLevel(objects)};
    auto put = [&answer](uint8_t id, const std::string& text) {
        answer.push_back(id);
        answer.push_back(static_cast<uint8_t>(text.size()));
        answer.insert(answer.end(), text.begin(), text.end());
    };
    if (code == kReadOneObject) {
        const auto it = objects.find(object);
        if (it == objects.end()) return Exception(kEncapsulatedInterface, kIllegalDataAddress);
        // More-follows, next id and a count of one. No size check is needed: the longest text
        // gives 7 + 2 + 244 = 253 bytes.
        answer.insert(answer.end(), {0x00, 0x00, 1});
        put(it->first, it->second);
        return answer;
    }

    const uint8_t last = LastObjectOf(code);
    // An id the stream does not carry starts it from the beginning.
    auto it = objects.find(object);
    // The second test catches an object that exists but lies beyond the category: code 1 asking
    // for object 3 starts again at the first object.
    if (it == objects.end() || object > last) it = objects.begin();
    // Taken before the three bytes are appended: the answer holds 4 bytes here, so more-follows
    // lands at 4, the next id at 5 and the count at 6.
    const size_t countAt = answer.size() + 2;
    answer.insert(answer.end(), {0x00, 0x00, 0});
    for (; it != objects.end() && it->first <= last; ++it) {
        // Two texts of 120 bytes bring the answer to 7 + 122 + 122 = 251; a third of one byte
        // would make 254, so it is left for the next request. The first object fits at any
        // accepted length, so a master that follows the next id always advances.
        if (answer.size() + kObjectHeaderSize + it->second.size() > kMaxPduSize) {
            answer[countAt - 2] = 0xFF;  // more follows
            answer[countAt - 1] = it->first;
            break;
        }
        put(it->first, it->second);
        ++answer[countAt];
    }
    return answer;
}

std::vector<uint8_t> ReportServerIdAnswer(const ServerIdReport& report, size_t size) {
    if (size != 1) return Exception(kReportServerId, kIllegalDataValue);
    // The count leaves out the function code and itself: a one-byte id with the text "AB" gives 4
    // in an answer of 6 bytes.
    std::vector<uint8_t> answer{kReportServerId,
                                static_cast<uint8_t>(report.id.size() + 1 + report.text.size())};
    answer.insert(answer.end(), report.id.begin(), report.id.end());
    answer.push_back(report.running ? 0xFF : 0x00);
    answer.insert(answer.end(), report.text.begin(), report.text.end());
    return answer;
}
