/*
 * Turns what the line monitor heard into text in two shapes, a table with fixed columns and JSON
 * Lines, and gives the text back without writing it anywhere. The helpers of the unnamed namespace
 * make hex, padding, milliseconds and code words; the cell functions build on them, and the table
 * line and parts of the JSON frame build on the cells. Both shapes follow one course: a start with
 * the settings, a text per frame, then the totals with a part for each address. Nothing is kept
 * between calls, so the order of the pieces rests with the caller.
 */
#include "operations/MonitorExport.h"

#include <cstdio>

#include "operations/ScanExport.h"
#include "settings/PrintableText.h"

namespace {

using std::chrono::microseconds;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    // Two hex digits and the ending zero are the most a byte needs here; {0x01, 0x03} gives "01
    // 03", and no bytes give an empty string.
    char item[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(item, sizeof item, "%02X", bytes[i]);
        if (i > 0) text += ' ';
        text += item;
    }
    return text;
}

// The table joins with a blank, the JSON array with a comma; without values the result is empty,
// which leaves a valid [] in the JSON.
std::string Values(const std::vector<uint16_t>& values, const char* separator) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += separator;
        text += std::to_string(values[i]);
    }
    return text;
}

// Pads `text` with blanks to `width` characters (UTF-8 code points, so that
// Russian words line up as Latin ones do); `right` aligns it right.
std::string Pad(const std::string& text, size_t width, bool right = false) {
    size_t characters = 0;
    for (const char c : text) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are not counted: "роль" is 8 bytes
        // but 4 characters, so a width of 7 adds 3 blanks.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
    }
    // Text that is too long comes back whole, not cut: its row moves to the right but loses no
    // digit. The test also keeps the unsigned subtraction below from wrapping round.
    if (characters >= width) return text;
    const std::string blanks(width - characters, ' ');
    return right ? blanks + text : text + blanks;
}

// These words are values in the JSON output, so changing one changes what scripts have to match. A
// kind without a case of its own comes out as "other".
const char* KindCode(FrameKind kind) {
    switch (kind) {
        case fkFragment:
            return "fragment";
        case fkReadRequest:
            return "read_request";
        case fkReadAnswer:
            return "read_answer";
        case fkWriteRequest:
            return "write_request";
        case fkWriteAnswer:
            return "write_answer";
        case fkException:
            return "exception";
        case fkOther:
            break;
    }
    return "other";
}

const char* RoleCode(MonitorRole role) {
    switch (role) {
        case mrRequest:
            return "request";
        case mrAnswer:
            return "answer";
        case mrUnknown:
            break;
    }
    return "unknown";
}

// EndCode gives the JSON word for the same end: a new value of the enum needs a case in both, or
// it reads as a port failure.
const char* EndText(MonitorEnd end) {
    switch (end) {
        case meDuration:
            return "время истекло";
        case meStopped:
            return "остановлено";
        case meNotHeard:  // the front ends say why instead of summing up
            return "линию не слышно через шлюз";
        case mePortFailed:
            break;
    }
    return "ошибка порта";
}

const char* EndCode(MonitorEnd end) {
    switch (end) {
        case meDuration:
            return "duration";
        case meStopped:
            return "stopped";
        case meNotHeard:
            return "not_heard";
        case mePortFailed:
            break;
    }
    return "port_failed";
}

// The division is done in floating point, as an integer one would drop the decimals: 12345
// microseconds give "12.345".
std::string MsNumber(microseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// Settings as "9600 бит/с, 8N1": data bits, parity letter, stop bits.
std::string LineText(const LinkSettings& settings) {
    // Any parity code but 1 and 2 reads as N, and any stop-bit code but 1 and 2 as one stop bit,
    // so an unexpected code does not show here; the JSON start object carries the raw codes.
    const char parity = settings.parity == 1 ? 'O' : settings.parity == 2 ? 'E' : 'N';
    const char* stop = settings.stopbit == 1 ? "1.5" : settings.stopbit == 2 ? "2" : "1";
    return std::to_string(settings.baudrate) + " бит/с, " + std::to_string(settings.bytesize) +
           parity + stop;
}

// A fragment is exempt from the CRC test, having no CRC to check, but still shows its bytes when
// it has no role.
bool ShowsBytes(const MonitorFrame& frame) {
    return frame.role == mrUnknown || frame.decoded.kind == fkOther ||
           (frame.decoded.kind != fkFragment && !frame.decoded.crcOk);
}

}  // namespace

std::string MonitorMsText(microseconds time) { return MsNumber(time); }

std::string MonitorGapText(const std::optional<microseconds>& gap) {
    return gap ? MsNumber(*gap) : "-";
}

std::string MonitorRoleText(MonitorRole role) {
    switch (role) {
        case mrRequest:
            return "запрос";
        case mrAnswer:
            return "ответ";
        case mrUnknown:
            break;
    }
    return "?";
}

std::string MonitorAddressText(const MonitorFrame& frame) {
    return frame.bytes.empty() ? "" : std::to_string(frame.decoded.address);
}

std::string MonitorFunctionText(const MonitorFrame& frame) {
    if (frame.bytes.size() < 2) return {};
    // The complement of kExceptionBit is an int with its high bits set, so the last mask keeps the
    // result within one byte. An exception answer to function 3 arrives as 0x83 and shows as 3.
    return std::to_string(frame.decoded.function & ~kExceptionBit & 0xFF);
}

std::string MonitorCrcText(const DecodedFrame& frame) {
    if (frame.kind == fkFragment) return {};
    return frame.crcOk ? "ок" : "ошибка";
}

std::string MonitorContentText(const MonitorFrame& frame) {
    const DecodedFrame& d = frame.decoded;
    // Both phrases are built before the kind is known, because a write request needs the two
    // together; other kinds use one or neither.
    const std::string registers =
        "рег. " + std::to_string(d.first) + ", кол-во " + std::to_string(d.count);
    const std::string data =
        "байт " + std::to_string(d.byteCount) + ", значения: " + Values(d.values, " ");
    std::string text;
    switch (d.kind) {
        case fkFragment:
            text = "обрывок";
            break;
        case fkReadRequest:
            text = registers;
            break;
        case fkReadAnswer:
            text = data;
            break;
        case fkWriteRequest:
            text = registers + ", " + data;
            break;
        case fkWriteAnswer:
            // Register and count are shown only when the lengths agree. The empty text left
            // otherwise makes the length note below start without a comma.
            text = d.wellFormed ? registers : "";
            break;
        case fkException:
            text = "исключение " + std::to_string(d.exception);
            if (const char* name = ExceptionName(d.exception)) text += std::string(": ") + name;
            break;
        case fkOther:
            text = "функция " + MonitorFunctionText(frame);
            break;
    }
    // Fragments and other functions never get the length note, whatever wellFormed holds for them.
    if (!d.wellFormed && d.kind != fkFragment && d.kind != fkOther) {
        text += text.empty() ? "неверная длина" : ", неверная длина";
    }
    // An answers value of 0 stands for no request; MonitorJsonFrame writes null for it.
    if (frame.role == mrAnswer && frame.answers == 0) text += " (без запроса)";
    if (frame.pause.count() > 0) text += ", пауза внутри " + MsNumber(frame.pause) + " мс";
    if (ShowsBytes(frame)) text += "; байты: " + Hex(frame.bytes);
    return text;
}

std::string MonitorTextHeading(const LinkSettings& settings, const std::string& device,
                               microseconds silence) {
    // The widths 6, 13, 12, 7, 6, 8 and 7 and the two double blanks must match those in
    // MonitorTextLine, or the titles no longer stand over their columns. Together they put the
    // content after 63 characters.
    return "Монитор линии: порт " + std::to_string(settings.port) + " (" + PrintableText(device) +
           "), " + LineText(settings) + ", конец кадра после паузы " + MsNumber(silence) + " мс\n" +
           Pad("№", 6, true) + Pad("время, мс", 13, true) + Pad("пауза, мс", 12, true) + "  " +
           Pad("роль", 7) + Pad("адрес", 6, true) + Pad("функция", 8, true) + "  " + Pad("CRC", 7) +
           "содержимое\n";
}

// The content goes last and unpadded, since it may list all values and bytes of a frame and has no
// fixed width.
std::string MonitorTextLine(const MonitorFrame& frame) {
    return Pad(std::to_string(frame.number), 6, true) + Pad(MonitorMsText(frame.time), 13, true) +
           Pad(MonitorGapText(frame.gap), 12, true) + "  " + Pad(MonitorRoleText(frame.role), 7) +
           Pad(MonitorAddressText(frame), 6, true) + Pad(MonitorFunctionText(frame), 8, true) +
           "  " + Pad(MonitorCrcText(frame.decoded), 7) + MonitorContentText(frame) + "\n";
}

std::string MonitorTextSummary(const MonitorResult& result) {
    const MonitorSummary& s = result.summary;
    char seconds[32];
    // The count is taken as microseconds: 2500000 gives "2.500" seconds here, while the JSON
    // summary shows the same span as 2500.000 milliseconds.
    std::snprintf(seconds, sizeof seconds, "%.3f",
                  static_cast<double>(result.listened.count()) / 1e6);
    std::string text =
        "\nИтог: " + std::string(EndText(result.end)) + ", наблюдение " + seconds + " с\n";
    text += "кадров " + std::to_string(s.frames) + ", ошибок CRC " + std::to_string(s.crcErrors) +
            ", запросов " + std::to_string(s.requests) + ", ответов " + std::to_string(s.answers) +
            ", запросов без ответа " + std::to_string(s.unanswered) + ", ответов без запроса " +
            std::to_string(s.unsolicited) + ", нераспознанных " + std::to_string(s.unknown) + "\n";
    for (const auto& [address, c] : s.addresses) {
        text += "адрес " + std::to_string(address) + ": запросов " + std::to_string(c.requests) +
                ", ответов " + std::to_string(c.answers) + ", исключений " +
                std::to_string(c.exceptions) + ", без ответа " + std::to_string(c.unanswered) +
                ", ответов без запроса " + std::to_string(c.unsolicited) + ", ошибок CRC " +
                std::to_string(c.crcErrors) + "\n";
    }
    return text;
}

std::string MonitorJsonStart(const LinkSettings& settings, const std::string& device,
                             microseconds silence) {
    // JsonQuoted brings its own quotation marks, so none are written around the device; the
    // numbers stay bare.
    return "{\"type\":\"start\",\"port\":" + std::to_string(settings.port) +
           ",\"device\":" + JsonQuoted(device) +
           ",\"baudrate\":" + std::to_string(settings.baudrate) +
           ",\"bytesize\":" + std::to_string(settings.bytesize) +
           ",\"parity\":" + std::to_string(settings.parity) +
           ",\"stopbit\":" + std::to_string(settings.stopbit) +
           ",\"t35\":" + std::to_string(settings.t35) + ",\"silence_ms\":" + MsNumber(silence) +
           "}\n";
}

std::string MonitorJsonFrame(const MonitorFrame& frame) {
    const DecodedFrame& d = frame.decoded;
    // A frame without a gap gets a bare null, where the table shows "-".
    std::string json = "{\"type\":\"frame\",\"n\":" + std::to_string(frame.number) +
                       ",\"time_ms\":" + MsNumber(frame.time) +
                       ",\"gap_ms\":" + (frame.gap ? MsNumber(*frame.gap) : "null") +
                       ",\"role\":\"" + RoleCode(frame.role) + "\",\"kind\":\"" + KindCode(d.kind) +
                       "\"";
    // The two size tests match those inside the cell functions. Without them an empty cell would
    // leave a key with no value, and the line would no longer be JSON.
    if (!frame.bytes.empty()) json += ",\"address\":" + MonitorAddressText(frame);
    if (frame.bytes.size() >= 2) json += ",\"function\":" + MonitorFunctionText(frame);
    json += ",\"pause_ms\":" + MsNumber(frame.pause);
    json += std::string(",\"crc_ok\":") + (d.crcOk ? "true" : "false") +
            ",\"well_formed\":" + (d.wellFormed ? "true" : "false");
    // Requests give register and count even when their length is wrong, a write answer only when
    // it is well formed, as in MonitorContentText.
    const bool registers = d.kind == fkReadRequest || d.kind == fkWriteRequest ||
                           (d.kind == fkWriteAnswer && d.wellFormed);
    if (registers) {
        json +=
            ",\"register\":" + std::to_string(d.first) + ",\"count\":" + std::to_string(d.count);
    }
    // A write request passes both this test and the one above, so it carries the register keys and
    // the values.
    if (d.kind == fkReadAnswer || d.kind == fkWriteRequest) {
        json += ",\"byte_count\":" + std::to_string(d.byteCount) + ",\"values\":[" +
                Values(d.values, ",") + "]";
    }
    if (d.kind == fkException) {
        const char* name = ExceptionName(d.exception);
        json += ",\"exception\":" + std::to_string(d.exception) +
                ",\"exception_name\":" + (name ? JsonQuoted(name) : "null");
    }
    if (frame.role == mrAnswer) {
        json += ",\"answers\":" + (frame.answers ? std::to_string(frame.answers) : "null");
    }
    // The bytes are given for every frame, unlike in the table, where ShowsBytes decides.
    json += ",\"bytes\":\"" + Hex(frame.bytes) + "\"}\n";
    return json;
}

std::string MonitorJsonSummary(const MonitorResult& result, const std::string& error) {
    const MonitorSummary& s = result.summary;
    std::string json = "{\"type\":\"summary\",\"end\":\"" + std::string(EndCode(result.end)) +
                       "\",\"listened_ms\":" + MsNumber(result.listened) +
                       ",\"frames\":" + std::to_string(s.frames) +
                       ",\"crc_errors\":" + std::to_string(s.crcErrors) +
                       ",\"requests\":" + std::to_string(s.requests) +
                       ",\"answers\":" + std::to_string(s.answers) +
                       ",\"unanswered\":" + std::to_string(s.unanswered) +
                       ",\"unsolicited\":" + std::to_string(s.unsolicited) +
                       ",\"unknown\":" + std::to_string(s.unknown) + ",\"addresses\":[";
    bool first = true;
    for (const auto& [address, c] : s.addresses) {
        // The comma goes before each object but the first, so the array has none at its end and
        // stays valid when there are no addresses.
        json += first ? "" : ",";
        first = false;
        json += "{\"address\":" + std::to_string(address) +
                ",\"requests\":" + std::to_string(c.requests) +
                ",\"answers\":" + std::to_string(c.answers) +
                ",\"exceptions\":" + std::to_string(c.exceptions) +
                ",\"unanswered\":" + std::to_string(c.unanswered) +
                ",\"unsolicited\":" + std::to_string(c.unsolicited) +
                ",\"crc_errors\":" + std::to_string(c.crcErrors) + "}";
    }
    json += "]";
    // The key is left out when there is no error, so a reader must not count on it.
    if (!error.empty()) json += ",\"error\":" + JsonQuoted(error);
    return json + "}\n";
}
