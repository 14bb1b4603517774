/*
 * Turns a finished scan record into CSV or JSON text, built by hand in one string and returned;
 * nothing is written to disk here. Both formats walk the same entries and share the result codes,
 * so a status reads alike in either. Strings bound for JSON go through one escaping helper, while
 * numbers are appended as they are. Values that were not read stay as empty columns in CSV, and in
 * JSON their keys are left out or set to null.
 */
#include "operations/ScanExport.h"

#include <cstdio>

#include "settings/PrintableText.h"

namespace {

std::string Lists(const ScanEntry& entry) {
    std::string lists;
    // Joined with ';' because ',' separates the CSV columns: an entry that is both strange and in
    // need of correction gives "strange;correction" in one field, and an entry in no list gives an
    // empty one.
    const auto add = [&](bool in, const char* name) {
        if (!in) return;
        if (!lists.empty()) lists += ';';
        lists += name;
    };
    add(entry.success, "success");
    add(entry.strange, "strange");
    add(entry.correction, "correction");
    return lists;
}

// A JSON string: quotes, backslashes and control characters escaped; valid
// UTF-8 passes as it is, and every byte that is no part of it (a path from a
// settings.ini in Windows-1251) becomes U+FFFD, so that the output is
// always valid UTF-8 and any JSON reader takes it.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const char c = text[at];
        const auto byte = static_cast<unsigned char>(c);
        uint32_t codePoint = 0;
        // Zero means that no valid sequence starts here. Only one byte is then skipped, so
        // decoding can pick up again at the very next one.
        const size_t length = Utf8SequenceLength(text, at, &codePoint);
        if (length == 0) {
            out += "\\ufffd";
            ++at;
            continue;
        }
        // Bytes of a multi-byte UTF-8 sequence are all 0x80 or above, so this test and the control
        // character test match single-byte characters only.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out.append(text, at, length);
        }
        at += length;
    }
    return out + "\"";
}

// `indent` is that of the line holding the key: the closing bracket lines up with it and the items
// go two spaces deeper. The last item gets no comma, since JSON does not allow a trailing one.
std::string StringArray(const std::vector<std::string>& items, const char* indent) {
    if (items.empty()) return "[]";
    std::string out = "[\n";
    for (size_t i = 0; i < items.size(); ++i) {
        out +=
            std::string(indent) + "  " + Quoted(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return out + indent + "]";
}

// Gives two members without braces, so that the caller can add "number" or "values" to the same
// object before closing it.
std::string Result(ModbusStatus status) {
    return "\"result\": " + Quoted(ScanResultCode(status)) +
           ", \"text\": " + Quoted(ModbusStatusText(status));
}

std::string IsoTime(const std::tm& t) {
    // Roomy enough for any field values: six ints of up to 11 characters, five separators and the
    // terminating zero make 72.
    char text[80];
    // tm counts years from 1900 and months from 0, hence the additions. No zone is appended, so
    // the text is the local time as recorded.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

}  // namespace

const char* ScanResultCode(ModbusStatus status) {
    // There is no default case, so a compiler can warn when a status is added without a code.
    // Values outside the enumeration fall through to the final return.
    switch (status) {
        case msOk:
            return "ok";
        case msIoError:
            return "io_error";
        case msLogicalError:
            return "logical_error";
        case msNoAnswer:
            return "no_answer";
        case msBadAnswer:
            return "bad_answer";
        case msAborted:
            return "aborted";
        case msUnknownError:
            break;
    }
    return "unknown_error";
}

std::string ScanCsv(const ScanRecord& record) {
    std::string csv = "address,number_result,number,status_result";
    // The header takes its register columns from the constants, while the rows below write a fixed
    // 11 values; the two must stay equal in number, or the columns after them shift.
    for (int reg = kStatusFirst; reg <= kStatusLast; ++reg) csv += ",r" + std::to_string(reg);
    csv += ",lists";
    // Identification columns only after them, so that a reader of the
    // columns before keeps working.
    if (record.identified) csv += std::string(",") + IdentityCsvHeader();
    csv += '\n';
    for (const ScanEntry& e : record.entries) {
        csv += std::to_string(e.address) + ',' + ScanResultCode(e.numberStatus) + ',';
        // When there is no number the field stays empty but its commas are still written, which
        // keeps every row aligned with the header.
        if (e.number) csv += std::to_string(*e.number);
        csv += ',';
        if (e.statusStatus) csv += ScanResultCode(*e.statusStatus);
        for (size_t i = 0; i < 11; ++i) {
            csv += ',';
            // The comma is added whether or not the block was read, so an address without one
            // still takes up all its register columns.
            if (e.status) csv += std::to_string((*e.status)[i]);
        }
        csv += ',' + Lists(e);
        if (record.identified) {
            // An entry that was not asked also has an empty `identity`, so the flag has to be
            // tested first; otherwise it would look like an address where nobody answered.
            csv += ',' + (e.identityNotAsked ? NotAskedIdentityCsvFields()
                                             : IdentityCsvFields(e.identity));
        }
        csv += '\n';
    }
    return csv;
}

std::string ScanJson(const ScanRecord& record, const std::string& device) {
    const LinkSettings& s = record.settings;
    std::string json = "{\n";
    // The port settings are written as the numbers stored in LinkSettings, parity and stopbit
    // included, not as names.
    json += "  \"settings\": {\"port\": " + std::to_string(s.port) +
            ", \"device\": " + Quoted(device) + ", \"baudrate\": " + std::to_string(s.baudrate) +
            ", \"bytesize\": " + std::to_string(s.bytesize) +
            ", \"parity\": " + std::to_string(s.parity) +
            ", \"stopbit\": " + std::to_string(s.stopbit) +
            ", \"register\": " + std::to_string(record.numberRegister) +
            ", \"timeout\": " + std::to_string(s.timeout) + ", \"t15\": " + std::to_string(s.t15) +
            ", \"t35\": " + std::to_string(s.t35) + ", \"echo\": " + std::to_string(s.echo) +
            ", \"rs485\": " + std::to_string(s.rs485) + "},\n";
    json += "  \"started\": " + Quoted(IsoTime(record.started)) + ",\n";
    json += "  \"range\": {\"from\": " + std::to_string(record.from) +
            ", \"to\": " + std::to_string(record.to) + "},\n";
    json += std::string("  \"stopped\": ") + (record.stopped ? "true" : "false") + ",\n";
    if (record.identified) json += "  \"identified\": true,\n";
    json += "  \"addresses\": [";
    for (size_t i = 0; i < record.entries.size(); ++i) {
        const ScanEntry& e = record.entries[i];
        // The comma goes before each entry except the first, so none is left after the last.
        json += i == 0 ? "\n" : ",\n";
        json += "    {\"address\": " + std::to_string(e.address) + ", \"number_request\": {" +
                Result(e.numberStatus);
        if (e.number) json += ", \"number\": " + std::to_string(*e.number);
        json += "}, \"status_request\": ";
        // Three cases stay distinct: null when no status request was made, an object with only the
        // result when it gave no values, and one with "values" when the block was read.
        if (!e.statusStatus) {
            json += "null";
        } else {
            json += "{" + Result(*e.statusStatus);
            if (e.status) {
                json += ", \"values\": [";
                for (size_t r = 0; r < 11; ++r) {
                    json += (r ? ", " : "") + std::to_string((*e.status)[r]);
                }
                json += "]";
            }
            json += "}";
        }
        std::vector<std::string> lists;
        if (e.success) lists.push_back("success");
        if (e.strange) lists.push_back("strange");
        if (e.correction) lists.push_back("correction");
        json += ", \"lists\": [";
        for (size_t l = 0; l < lists.size(); ++l) json += (l ? ", " : "") + Quoted(lists[l]);
        json += "]";
        if (record.identified) {
            json += ", \"identification\": " + (e.identity           ? IdentityJson(*e.identity)
                                                : e.identityNotAsked ? NotAskedIdentityJson()
                                                                     : std::string("null"));
        }
        json += "}";
    }
    // With no entries the bracket closes on the same line, giving "[]"; otherwise it goes on a
    // line of its own.
    json += record.entries.empty() ? "],\n" : "\n  ],\n";
    json += "  \"lists\": {\n";
    json += "    \"main\": " + StringArray(record.mainScanResult, "    ") + ",\n";
    json += "    \"success\": " + StringArray(record.successScan, "    ") + ",\n";
    json += "    \"strange\": " + StringArray(record.strangeScan, "    ") + ",\n";
    json += "    \"correction\": " + StringArray(record.correction, "    ") + "\n";
    json += "  },\n";
    json += "  \"events\": " + StringArray(record.events, "  ") + "\n}\n";
    return json;
}

// Only the part after the last dot counts: "scan.csv.JSON" gives "json", while "scan" and "scan."
// give "csv". A dot in a folder name does no harm, as "a.b/scan" yields "b/scan", which is not
// "json".
std::string ExportFormatOf(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    if (dot == std::string::npos) return "csv";
    std::string extension = fileName.substr(dot + 1);
    for (char& c : extension) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return extension == "json" ? "json" : "csv";
}

std::string JsonQuoted(const std::string& text) { return Quoted(text); }
