/*
 * Asks a Modbus device who it is and turns the outcome into text for people, JSON and CSV.
 * IdentifyDevice tries function 43/14 first, falls back to function 17 when the device refuses
 * that, and fills a DeviceIdentity whose `end` tells which of its fields count. The formatting
 * functions below take that struct and switch on `end`, without touching the session. Bytes from
 * the device stay raw in the struct; each formatter makes them printable or hex itself, so new
 * output has to do the same.
 */
#include "operations/Identification.h"

#include <cstdio>
#include <map>

#include "modbus/FrameDecoder.h"
#include "modbus/RegisterReplyText.h"
#include "operations/CsvText.h"
#include "operations/ScanExport.h"
#include "settings/PrintableText.h"

namespace {

// Exceptions that say the device has no such function, MEI type or read
// code: 1 illegal function, 2 illegal data address, 3 illegal data value.
bool MeansNotOffered(const RegisterReply& reply) {
    // The status is checked along with the number: a time-out or a damaged answer says nothing
    // about what the device offers.
    return reply.status == msLogicalError && reply.exception >= 1 && reply.exception <= 3;
}

std::string Hex2(uint8_t byte) {
    // Four characters and the terminating zero fit with room to spare: 130 gives "0x82".
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string Printable(const std::string& bytes) { return PrintableText(bytes); }

// Built from the range, not from a C string, so a zero byte inside the data does not cut the text
// short.
std::string Printable(const std::vector<uint8_t>& bytes) {
    return PrintableText(std::string(bytes.begin(), bytes.end()));
}

// What one stream of objects brought, and how it ended.
struct StreamEnd {
    // When `reply` is msOk the stream either ended normally or, with `circled` set, was cut off
    // here; callers test the status first and `circled` after it.
    RegisterReply reply;   // of the request that ended the stream
    std::string why;       // of an answer that did not decode
    bool circled = false;  // "more follows" with a next id that does not advance
    uint8_t circledAt = 0;
};

// Reads the stream of `code` from object 0 into `objects`, asking again
// from the next id while the answers say more follows.
StreamEnd ReadStream(ModbusSession& session, uint8_t slave, uint8_t code,
                     std::map<uint8_t, std::string>& objects, uint8_t* conformity) {
    // What earlier answers brought stays in `objects` and `conformity` when a later request fails,
    // so the caller can keep a partial reading.
    StreamEnd end;
    uint8_t object = 0;
    // Each request asks from a larger id than the one before, so there are
    // at most 256 of them.
    for (;;) {
        DeviceIdReply answer;
        end.reply = session.ReadDeviceId(slave, code, object, &answer, &end.why);
        if (end.reply.status != msOk) return end;
        *conformity = answer.conformity;
        // Assignment, not insert: an id that comes again, in this stream or a later one sharing
        // the map, takes the newer value.
        for (IdentificationObject& o : answer.objects) objects[o.id] = std::move(o.value);
        if (!answer.moreFollows) return end;
        // The next id must be larger than the one just asked for. Asked from 0 and told 3, the
        // loop goes on from 3; told 3 again, or 0, it stops as circled. Without this test such a
        // device would hold the loop for ever.
        if (answer.nextObject <= object) {
            end.circled = true;
            end.circledAt = answer.nextObject;
            return end;
        }
        object = answer.nextObject;
    }
}

std::string RunIndicatorText(const std::optional<uint8_t>& indicator) {
    if (!indicator) return "нет в ответе";
    return std::string(*indicator == kRunIndicatorOn ? "включён" : "выключен") + " (" +
           Hex2(*indicator) + ")";
}

// The empty string stands for "no indicator in the answer": the CSV field stays empty and the JSON
// turns it into null. Any value other than kRunIndicatorOn reads as "off".
const char* RunIndicatorCode(const std::optional<uint8_t>& indicator) {
    if (!indicator) return "";
    return *indicator == kRunIndicatorOn ? "on" : "off";
}

}  // namespace

std::string ReplyText(const RegisterReply& reply, const SessionStatistics& before,
                      const SessionStatistics& after) {
    return RegisterReplyText(reply, before, after);
}

DeviceIdentity IdentifyDevice(ModbusSession& session, uint8_t slave,
                              const ReplyDescriber& describe) {
    DeviceIdentity identity;
    // Counters as they stood before the request to be worded. `failureText` captures this variable
    // by reference, so it must be taken anew before each further stage, or damage counted in an
    // earlier one would colour the later wording.
    SessionStatistics before = session.Statistics();
    // The words for the request that just failed.
    const auto failureText = [&](const RegisterReply& reply, const std::string& why) {
        // What the decoder found wrong is more exact than any general wording, so it wins over
        // `describe` too.
        if (reply.status == msBadAnswer && !why.empty()) return "некорректный ответ: " + why;
        return describe ? describe(reply, before) : ReplyText(reply, before, session.Statistics());
    };
    // Objects read so far sit in the local map until the very end, so a failure returned through
    // here gives none of them away.
    const auto fail = [&](uint8_t function, const RegisterReply& reply, const std::string& text) {
        identity.end = ieFailed;
        identity.function = function;
        identity.reply = reply;
        identity.text = text;
        identity.objects.clear();
        return identity;
    };

    std::map<uint8_t, std::string> objects;
    const StreamEnd basic = ReadStream(session, slave, dcBasic, objects, &identity.conformity);
    // Decides what a failed request means: with an object in hand the identification stands as
    // incomplete, with none it fails or moves on to function 17.
    const bool anyObject = !objects.empty();
    if (basic.reply.status == msAborted) {
        // The same snapshot on both sides shows no damaged answer in between, so Stop is worded as
        // Stop; `describe` is passed over as well.
        return fail(kDeviceIdFunction, basic.reply, ReplyText(basic.reply, before, before));
    }
    if (basic.reply.status != msOk && !anyObject) {
        // Silence or damage ends here: function 17 is tried just for a device that answered and
        // refused.
        if (!MeansNotOffered(basic.reply)) {
            return fail(kDeviceIdFunction, basic.reply, failureText(basic.reply, basic.why));
        }
        before = session.Statistics();
        ServerIdReply server;
        std::string why;
        const RegisterReply reply = session.ReportServerId(slave, &server, &why);
        if (reply.status == msOk) {
            identity.end = ieServerId;
            identity.serverId = std::move(server);
            return identity;
        }
        // Both functions refused is a finding about the device, not a failed request, hence an end
        // of its own. `reply` keeps the refusal of function 17.
        if (MeansNotOffered(reply)) {
            identity.end = ieUnsupported;
            identity.function = kServerIdFunction;
            identity.reply = reply;
            identity.text = kIdentityUnsupported;
            return identity;
        }
        // Stop keeps its plain words; other failures get a prefix saying that 43/14 had already
        // been refused.
        const std::string text =
            reply.status == msAborted ? ReplyText(reply, before, before) : failureText(reply, why);
        return fail(kServerIdFunction, reply,
                    reply.status == msAborted ? text : "функции 43/14 нет, функция 17: " + text);
    }

    // From here the device counts as identified: the basic stream ended well or left at least one
    // object. What goes wrong later goes into `incomplete`, except Stop.
    identity.end = ieDeviceId;
    if (basic.reply.status != msOk) {
        identity.incomplete = "продолжение не прочитано: " + failureText(basic.reply, basic.why);
    } else if (basic.circled) {
        identity.incomplete =
            "устройство снова предлагает объект " + Hex2(basic.circledAt) + ": чтение остановлено";
    } else if (OffersRegularObjects(identity.conformity)) {
        before = session.Statistics();
        // ReadStream overwrites the level with each good answer, so a regular stream that fails on
        // its second request has already changed it. The saved value puts back the level of the
        // basic stream.
        const uint8_t conformity = identity.conformity;
        const StreamEnd regular =
            ReadStream(session, slave, dcRegular, objects, &identity.conformity);
        if (regular.reply.status == msAborted) {
            return fail(kDeviceIdFunction, regular.reply, ReplyText(regular.reply, before, before));
        }
        if (regular.reply.status != msOk) {
            identity.conformity = conformity;
            identity.incomplete =
                "обычные объекты не прочитаны: " + failureText(regular.reply, regular.why);
        } else if (regular.circled) {
            identity.incomplete = "устройство снова предлагает объект " + Hex2(regular.circledAt) +
                                  ": чтение остановлено";
        }
    }
    // The map yields its ids in ascending order, which gives the lines, the summary and the JSON
    // their order.
    for (auto& [id, value] : objects) identity.objects.push_back({id, std::move(value)});
    return identity;
}

std::vector<std::string> IdentityLines(const DeviceIdentity& identity) {
    std::vector<std::string> lines;
    switch (identity.end) {
        case ieDeviceId:
            lines.push_back("Функция 43/14, уровень соответствия " + Hex2(identity.conformity));
            for (const IdentificationObject& o : identity.objects)
                lines.push_back(IdentificationObjectName(o.id) + ": " + Printable(o.value));
            if (!identity.incomplete.empty())
                lines.push_back("Не прочитано: " + identity.incomplete);
            break;
        case ieServerId: {
            const ServerIdReply& s = identity.serverId;
            lines.push_back("Функция 17 (функции 43/14 нет)");
            lines.push_back("Идентификатор: " + HexPairs(s.serverId));
            lines.push_back("Индикатор работы: " + RunIndicatorText(s.runIndicator));
            if (!s.additional.empty())
                lines.push_back("Дополнительные данные: " + Printable(s.additional));
            lines.push_back("Данные (hex): " + HexPairs(s.data));
            break;
        }
        // Covers ieUnsupported and ieFailed, which both carry their reason in `text`.
        default:
            lines.push_back(identity.text);
            break;
    }
    return lines;
}

std::string IdentitySummary(const DeviceIdentity& identity) {
    std::string text;
    const auto add = [&text](const std::string& part) {
        // Empty parts are skipped along with their separator: "A", "" and "C" give "A, C".
        if (!part.empty()) text += (text.empty() ? "" : ", ") + part;
    };
    switch (identity.end) {
        case ieDeviceId:
            for (const IdentificationObject& o : identity.objects)
                if (o.id <= 2) add(Printable(o.value));
            // A device whose objects 0 to 2 are missing or empty is summed up by whatever else it
            // named; with no objects the summary is empty.
            if (text.empty())
                for (const IdentificationObject& o : identity.objects) add(Printable(o.value));
            return text;
        case ieServerId: {
            const ServerIdReply& s = identity.serverId;
            add("идентификатор " + HexPairs(s.serverId));
            // A missing indicator is left out rather than shown as stopped.
            if (s.runIndicator)
                add(*s.runIndicator == kRunIndicatorOn ? "работает" : "остановлено");
            add(Printable(s.additional));
            return text;
        }
        default:
            return identity.text;
    }
}

const char* IdentityResultCode(const DeviceIdentity& identity) {
    switch (identity.end) {
        case ieDeviceId:
            return "device_id";
        case ieServerId:
            return "server_id";
        case ieUnsupported:
            return "unsupported";
        case ieFailed:
            break;
    }
    // Reached for ieFailed alone, where `reply` holds the status of the request that failed.
    return ScanResultCode(identity.reply.status);
}

std::string IdentityJson(const DeviceIdentity& identity, std::optional<int> address) {
    std::string json = "{";
    // Brings its own trailing comma, so "result" can follow whether or not an address was given.
    if (address) json += "\"address\":" + std::to_string(*address) + ",";
    json += "\"result\":" + JsonQuoted(IdentityResultCode(identity));
    switch (identity.end) {
        case ieDeviceId: {
            json += ",\"function\":43,\"conformity\":" + std::to_string(identity.conformity);
            json +=
                std::string(",\"complete\":") + (identity.incomplete.empty() ? "true" : "false");
            if (!identity.incomplete.empty())
                json += ",\"incomplete\":" + JsonQuoted(identity.incomplete);
            json += ",\"objects\":[";
            bool first = true;
            for (const IdentificationObject& o : identity.objects) {
                // An id without a known key gets the bare JSON null as its name, not a quoted
                // word; the id still tells the objects apart.
                const std::string key = IdentificationObjectKey(o.id);
                json += std::string(first ? "" : ",") + "{\"id\":" + std::to_string(o.id) +
                        ",\"name\":" + (key.empty() ? "null" : JsonQuoted(key)) +
                        ",\"value\":" + JsonQuoted(Printable(o.value)) + "}";
                first = false;
            }
            json += "]";
            break;
        }
        case ieServerId: {
            const ServerIdReply& s = identity.serverId;
            const char* run = RunIndicatorCode(s.runIndicator);
            json += ",\"function\":17,\"server_id\":" + JsonQuoted(HexPairs(s.serverId)) +
                    ",\"run_indicator\":" + (*run ? JsonQuoted(run) : std::string("null")) +
                    ",\"additional_data\":" + JsonQuoted(Printable(s.additional)) +
                    ",\"additional_hex\":" + JsonQuoted(HexPairs(s.additional)) +
                    ",\"data_hex\":" + JsonQuoted(HexPairs(s.data));
            break;
        }
        case ieUnsupported:
            json += ",\"error\":" + JsonQuoted(identity.text);
            break;
        case ieFailed:
            json += ",\"function\":" + std::to_string(identity.function);
            // Zero means the failure was no exception answer, so the key is left out.
            if (identity.reply.exception != 0)
                json += ",\"exception\":" + std::to_string(identity.reply.exception);
            json += ",\"error\":" + JsonQuoted(identity.text);
            break;
    }
    return json + "}";
}

std::string NotAskedIdentityJson() { return "{\"result\":" + JsonQuoted(kIdentityNotAsked) + "}"; }

const char* IdentityCsvHeader() {
    // The order is shared with IdentityCsvFields: a column added or moved here must change there
    // too.
    return "ident_result,vendor,product_code,revision,vendor_url,product_name,model_name,"
           "application_name,server_id,run_indicator,server_data,ident_error";
}

std::string IdentityCsvFields(const std::optional<DeviceIdentity>& identity) {
    // The seven objects 0x00..0x06 have a column each.
    constexpr uint8_t kObjectColumns = 7;
    // Indexed by object id, so a missing object leaves its column empty. Objects with id 7 and
    // above have no column and are dropped from the CSV.
    std::string objects[kObjectColumns];
    std::string result, serverId, run, serverData, error;
    if (identity) {
        result = IdentityResultCode(*identity);
        if (identity->end == ieDeviceId) {
            for (const IdentificationObject& o : identity->objects)
                if (o.id < kObjectColumns) objects[o.id] = Printable(o.value);
            // An incomplete reading keeps "device_id" as its result, and ident_error carries the
            // reason.
            error = identity->incomplete;
        } else if (identity->end == ieServerId) {
            const ServerIdReply& s = identity->serverId;
            serverId = HexPairs(s.serverId);
            run = RunIndicatorCode(s.runIndicator);
            serverData = Printable(s.additional);
        } else {
            error = identity->text;
        }
    }
    std::string fields = result;
    for (const std::string& object : objects) fields += "," + CsvField(object);
    // One result, seven objects and these four make the twelve columns of the header. `serverId`
    // and `run` hold hex pairs and "on", "off" or nothing, so they need no quoting; text from the
    // device does.
    return fields + "," + serverId + "," + run + "," + CsvField(serverData) + "," + CsvField(error);
}

std::string NotAskedIdentityCsvFields() {
    // The fields of no identification begin with an empty ident_result.
    return kIdentityNotAsked + IdentityCsvFields(std::nullopt);
}
