// Identification: who a device is, by the functions it offers for telling
// it, and how that reads in the front ends and the exports.
//
// IdentifyDevice asks, on a register session's port (ModbusSession):
//   1. Read Device Identification (function 43 / MEI type 14), code 1: the
//      basic objects (vendor, product code, revision). When the conformity
//      level of the answer says the device has regular objects, a stream of
//      code 2 from object 0 follows for them (the basic objects again
//      among them; what came last for an id stands).
//   2. Only when the device answers function 43 with exception 1, 2 or 3
//      (no such function, MEI type or code): Report Server ID (function
//      17): the server id, the run indicator, the additional data.
//   3. Only when it answers that with exception 1, 2 or 3 as well: it has
//      neither, "функция не поддерживается".
// Any other outcome ends the identification as a failure with its reason in
// words: no answer within the time-out ("нет ответа": a silent device is
// never taken for one without the function), a damaged or malformed answer
// (with what is wrong), another exception (by its name), the port, Stop.
//
// A stream whose answer says "more follows" is asked again from the next
// object id it names. A next id that does not lie beyond the id just asked
// for would have the master go round in circles: the reading ends there,
// the objects got so far stand and the identification says it is
// incomplete. So does a later request of a stream that fails, or a failed
// read of the regular objects: the basic objects stand with the reason.
// Stop at any point ends the identification as a failure, "операция
// прервана".
//
// Everything a device sent is made printable (PrintableText) before it is
// shown, journaled or exported; the exports carry the hex of function 17's
// data as well.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modbus/DeviceIdentification.h"
#include "modbus/ModbusSession.h"

enum IdentityEnd : uint8_t {
    ieDeviceId,     // function 43 / MEI type 14 named the device
    ieServerId,     // function 17 did; the device has no function 43 / MEI type 14
    ieUnsupported,  // the device has neither
    ieFailed,       // a request failed: `function`, `reply` and `text` say how
};

inline constexpr const char* kIdentityUnsupported = "функция не поддерживается";

struct DeviceIdentity {
    IdentityEnd end = ieFailed;
    // ieDeviceId: the conformity level of the last answer, the objects by id.
    uint8_t conformity = 0;
    std::vector<IdentificationObject> objects;
    // ieDeviceId: why not every object offered was read; "" when all were.
    std::string incomplete;
    // ieServerId
    ServerIdReply serverId;
    // ieFailed: the function whose request failed (43 or 17) and its reply;
    // ieFailed and ieUnsupported: the reason in words.
    uint8_t function = 0;
    RegisterReply reply;
    std::string text;

    bool Identified() const { return end == ieDeviceId || end == ieServerId; }
};

// The words for a failed request's `reply`, the session's statistics having
// been `before` it: "нет ответа", "повреждённый ответ (ошибка CRC или
// обрывок кадра)", "недопустимая функция (исключение 1)", ...
using ReplyDescriber =
    std::function<std::string(const RegisterReply& reply, const SessionStatistics& before)>;

// Identifies `slave` on `session` as described above. `describe` words a
// failed request (none: ReplyText); an answer that does not decode is
// worded "некорректный ответ: " and what is wrong, whatever `describe`
// says.
DeviceIdentity IdentifyDevice(ModbusSession& session, uint8_t slave,
                              const ReplyDescriber& describe = {});

// The words for a failed request without the port's details: "нет ответа",
// "повреждённый ответ (ошибка CRC или обрывок кадра)" when the session
// counted a damaged answer since `before`, "некорректный ответ", "ошибка
// ввода-вывода", "<exception name> (исключение N)", "ответ на другую
// функцию", "операция прервана".
std::string ReplyText(const RegisterReply& reply, const SessionStatistics& before,
                      const SessionStatistics& after);

// The identification in lines for the engineer, e.g.
//   "Функция 43/14, уровень соответствия 0x82", "Производитель: Example
//   Climate", ... ("Не прочитано: ..." when incomplete), or
//   "Функция 17 (функции 43/14 нет)", "Идентификатор: 52 54 01",
//   "Индикатор работы: включён (0xFF)", "Дополнительные данные:
//   ROOM-TH-01", "Данные (hex): 52 54 01 FF 52 4F ...";
// for a device without either function or a failure the one line of
// `text`.
std::vector<std::string> IdentityLines(const DeviceIdentity& identity);

// The identification in one line: the basic objects joined by ", "
// ("Example Climate, RT-01, 1.2.7"); "идентификатор 50 03, работает,
// CP-1450 circulation pump"; or `text`.
std::string IdentitySummary(const DeviceIdentity& identity);

// What the exports call the outcome: "device_id", "server_id",
// "unsupported", or for a failure ScanResultCode of its status ("no_answer",
// "bad_answer", ...).
const char* IdentityResultCode(const DeviceIdentity& identity);

// What they call a device that answered a scan but was not asked who it is,
// Stop having ended the identification before its turn.
inline constexpr const char* kIdentityNotAsked = "not_asked";

// The identification as one JSON object on one line, `address` first when
// given:
//   {"address":1,"result":"device_id","function":43,"conformity":130,
//    "complete":true,"objects":[{"id":0,"name":"VendorName","value":"..."}]}
//   {"result":"server_id","function":17,"server_id":"50 03",
//    "run_indicator":"on","additional_data":"...","additional_hex":"...",
//    "data_hex":"..."}   (run_indicator "on", "off" or null)
//   {"result":"unsupported","error":"функция не поддерживается"}
//   {"result":"no_answer","function":43,"error":"нет ответа"}
//    (with "exception":N after "function" for an exception answer)
// An incomplete reading of objects has "complete":false and
// "incomplete":"<why>".
std::string IdentityJson(const DeviceIdentity& identity, std::optional<int> address = {});
// The object for a device not asked: {"result":"not_asked"}.
std::string NotAskedIdentityJson();

// The CSV columns an export appends for the identification, without a
// leading comma: ident_result,vendor,product_code,revision,vendor_url,
// product_name,model_name,application_name,server_id,run_indicator,
// server_data,ident_error.
const char* IdentityCsvHeader();
// The fields of those columns for `identity` (none: every field empty),
// without a leading comma.
std::string IdentityCsvFields(const std::optional<DeviceIdentity>& identity);
// The fields for a device not asked: ident_result "not_asked", the others
// empty.
std::string NotAskedIdentityCsvFields();
