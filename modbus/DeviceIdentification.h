// DeviceIdentification: the answers a device gives when asked who it is,
// decoded from their PDU bytes alone.
//
// Read Device Identification is function 43 with MEI type 14: the request
// 2B 0E code object asks for a stream of objects (code 1 the basic ones,
// 2 the regular ones as well, 3 the extended ones as well) from object id
// `object`, or (code 4) for that one object. The answer repeats MEI type and
// code, gives the device's conformity level, whether more objects follow
// (0xFF) or not (0x00), the id to ask for next, the number of objects, and
// the objects, each as id, length and its bytes. An answer that cannot
// carry every object asked for says "more follows" and the master asks
// again from the next object id.
//
// Report Server ID is function 17: the request is the function code alone,
// the answer a byte count and the bytes it counts: the server id (of a
// length only the device knows), the run indicator (0xFF on, 0x00 off) and
// any additional data. The run indicator is taken to be the first byte
// after the first that is 0x00 or 0xFF: the server id holds at least one
// byte, and devices put text (no 0x00 or 0xFF) after the indicator. A
// server id that itself holds a 0x00 or 0xFF byte is therefore split too
// early; the whole data is kept as well, and every front end shows it.
//
// The decoders are pure: they look only at the bytes given and say in words
// what is wrong with a malformed answer, leaving their output untouched
// then.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Function 43 (encapsulated interface transport) and its MEI type 14.
inline constexpr uint8_t kDeviceIdFunction = 0x2B;
inline constexpr uint8_t kDeviceIdMeiType = 0x0E;
// Function 17, Report Server ID.
inline constexpr uint8_t kServerIdFunction = 0x11;

// Read device id codes of function 43 / MEI type 14.
enum DeviceIdCode : uint8_t {
    dcBasic = 1,      // stream of the basic objects 0x00..0x02
    dcRegular = 2,    // stream of the basic and regular objects 0x00..0x7F
    dcExtended = 3,   // stream of all objects 0x00..0xFF
    dcOneObject = 4,  // the one object asked for
};

// The answer's fixed part: function, MEI type, code, conformity level, more
// follows, next object id, number of objects; then id and length before the
// bytes of each object.
inline constexpr size_t kDeviceIdHead = 1 + 1 + 1 + 1 + 1 + 1 + 1;
inline constexpr size_t kDeviceIdObjectHead = 1 + 1;
// The answer's "more follows" values.
inline constexpr uint8_t kNoMoreObjects = 0x00;
inline constexpr uint8_t kMoreObjects = 0xFF;

// Run indicator values of function 17.
inline constexpr uint8_t kRunIndicatorOff = 0x00;
inline constexpr uint8_t kRunIndicatorOn = 0xFF;

// One identification object as the device sent it: its bytes, not yet made
// printable.
struct IdentificationObject {
    uint8_t id = 0;
    std::string value;
    bool operator==(const IdentificationObject&) const = default;
};

// One answer of function 43 / MEI type 14.
struct DeviceIdReply {
    uint8_t code = 0;
    uint8_t conformity = 0;
    bool moreFollows = false;
    uint8_t nextObject = 0;
    std::vector<IdentificationObject> objects;  // in the answer's order
};

// The answer of function 17.
struct ServerIdReply {
    std::vector<uint8_t> data;      // all the byte count counts
    std::vector<uint8_t> serverId;  // the bytes before the run indicator
    // 0xFF or 0x00; none when no byte after the first is either (then the
    // whole data is the server id).
    std::optional<uint8_t> runIndicator;
    std::vector<uint8_t> additional;  // the bytes after the run indicator
};

// Decodes the answer PDU `pdu` of `size` bytes (function code first, no
// address or CRC) to a function 43 / MEI type 14 request. Returns "" and
// fills *reply, or says what is wrong: too short for its fixed part,
// another function or MEI type, "more follows" neither 0x00 nor 0xFF, no
// object at all, an object whose length runs past the end, fewer or more
// bytes than its objects take.
std::string DecodeDeviceIdReply(const uint8_t* pdu, size_t size, DeviceIdReply* reply);

// Decodes the answer PDU to a function 17 request. Returns "" and fills
// *reply, or says what is wrong: too short, another function, a byte count
// that does not match the bytes that came, no data at all.
std::string DecodeServerIdReply(const uint8_t* pdu, size_t size, ServerIdReply* reply);

// Whether a conformity level says the device has regular objects (0x02 or
// 0x03, with or without the single-access bit 0x80).
bool OffersRegularObjects(uint8_t conformity);

// The object's name for the engineer: "Производитель" (0x00), "Код изделия",
// "Версия", "Сайт производителя", "Название изделия", "Модель", "Имя
// приложения" (0x06); "Объект 0x80" for any other id.
std::string IdentificationObjectName(uint8_t id);

// The object's name as the Modbus documents spell it, for exports:
// "VendorName", "ProductCode", "MajorMinorRevision", "VendorUrl",
// "ProductName", "ModelName", "UserApplicationName"; "" for any other id.
const char* IdentificationObjectKey(uint8_t id);

// Bytes as hex pairs with blanks: "52 54 01".
std::string HexPairs(const std::vector<uint8_t>& bytes);
