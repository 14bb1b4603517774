// ScanExport: a scan's results as CSV or JSON, for the record a service
// engineer keeps of every site.
//
// Both are UTF-8 text. CSV: a header line, then one row per polled address:
//   address,number_result,number,status_result,r1150,...,r1160,lists
// where the results are codes (ScanResultCode), a value column is empty when
// the value was not read, and `lists` names the result lists the address
// landed in, joined by ';' (success, strange, correction). JSON: one object
// with the settings used, the start time, the range, the stopped flag, the
// addresses with their results and values, and the four lists as shown.
// A scan that identified the devices that answered (ScanRecord::identified)
// adds to CSV the columns of IdentityCsvHeader after `lists` (empty for an
// address that did not answer, ident_result "not_asked" for one Stop left
// unasked), and to JSON "identified": true after "stopped" and an
// "identification" object (IdentityJson, {"result":"not_asked"}, or null
// where nobody answered) after each address's "lists". docs/cli.md gives
// both schemas.
#pragma once

#include <string>

#include "operations/ScanRecord.h"

// "ok", "io_error", "logical_error", "no_answer", "bad_answer", "aborted",
// "unknown_error" (every value above msAborted).
const char* ScanResultCode(ModbusStatus status);

// `device` is what the port number opened (for the JSON's settings).
std::string ScanCsv(const ScanRecord& record);
std::string ScanJson(const ScanRecord& record, const std::string& device);

// "csv" or "json" by the file name's extension (letter case ignored); any
// other name gives "csv".
std::string ExportFormatOf(const std::string& fileName);

// `text` as a JSON string: in quotes, with quotes, backslashes and control
// characters escaped; UTF-8 passes as it is.
std::string JsonQuoted(const std::string& text);
