// SimIdentity: what a simulated device tells of itself, the answers to
// function 43 / MEI type 14 (Read Device Identification) and to function 17
// (Report Server ID), from its config (DeviceConfig::identification and
// ::serverId). SimDevice serves a function only when the config gives what
// it reports; otherwise it answers exception 1 as to any function it lacks.
//
// Read Device Identification, request 2B 0E code object:
//   - code 1 reads the basic objects (0x00..0x02) as a stream, code 2 the
//     regular ones as well (up to 0x7F), code 3 the extended ones as well (up
//     to 0xFF; a device with regular objects only answers those); the stream
//     starts at `object`, or at the first object when the device has no
//     object of that id in the category asked for;
//   - code 4 reads the one object `object`; one the device does not have is
//     exception 2;
//   - another code, or a request of other than four bytes, is exception 3;
//     another MEI type is exception 1.
// The answer is 2B 0E code, the conformity level (0x81 for a device with the
// basic objects only, 0x82 with regular ones: stream and single access),
// more-follows (0xFF when the objects asked for do not fit into one answer
// of kMaxPduSize bytes, else 0x00), the id of the object to ask for next
// (0x00 when none follow), the number of objects, and the objects, each as
// id, length, text.
//
// Report Server ID, request 11: the answer is 11, a byte count, the server id
// bytes, the run indicator (0xFF on, 0x00 off) and the additional data;
// a request longer than the function code is exception 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "modbus/Modbusframe.h"
#include "sim/SimConfig.h"

// An answer of function 43 / MEI 14 begins with function, MEI type, code,
// conformity level, more-follows, next object id and the number of objects;
// each object adds its id and length to its text. So the longest text one
// answer can carry is 253 - 7 - 2 = 244 bytes.
inline constexpr size_t kDeviceIdHeaderSize = 7;
inline constexpr size_t kObjectHeaderSize = 2;
inline constexpr size_t kMaxIdObjectSize = kMaxPduSize - kDeviceIdHeaderSize - kObjectHeaderSize;

// An answer of function 17 is the function, the byte count, and the bytes it
// counts: server id, run indicator, additional data; at most 253 - 2 = 251.
inline constexpr size_t kMaxServerIdBytes = kMaxPduSize - 2;

// Read device id codes of function 43 / MEI 14.
inline constexpr uint8_t kReadBasicStream = 1;
inline constexpr uint8_t kReadRegularStream = 2;
inline constexpr uint8_t kReadExtendedStream = 3;
inline constexpr uint8_t kReadOneObject = 4;

// Conformity levels: the highest category the device has, with the bit that
// says it answers single objects (code 4) too.
inline constexpr uint8_t kConformityBasic = 0x81;
inline constexpr uint8_t kConformityRegular = 0x82;

// The conformity level of a device with `objects`.
uint8_t ConformityLevel(const std::map<uint8_t, std::string>& objects);

// Empty when the identification and server id of `device` can be served:
// no object, or all three basic ones; object ids 0x00..0x06 with texts of
// printable ASCII of at most kMaxIdObjectSize bytes; a server id of at least
// one byte whose report fits kMaxServerIdBytes. Else what is wrong.
std::string CheckIdentification(const DeviceConfig& device);

// The answer PDU (normal or exception) of a device with `objects` (which
// CheckIdentification accepts, not empty) to the request PDU `pdu` of
// function 43.
std::vector<uint8_t> ReadDeviceIdAnswer(const std::map<uint8_t, std::string>& objects,
                                        const uint8_t* pdu, size_t size);

// The answer PDU of a device reporting `report` to a request PDU of function
// 17 that is `size` bytes long.
std::vector<uint8_t> ReportServerIdAnswer(const ServerIdReport& report, size_t size);
