// MonitorExport: the line monitor's frames and summary as text, for the
// command line's two formats and the window's table.
//
// The cell texts (time, gap, role, function, CRC, content) are the same in
// the window's table and in the text lines. The text format is for reading:
// a heading, one line per frame in fixed columns, a summary. The JSON format
// is for scripts: JSON Lines, one object per line, first a "start" object,
// then a "frame" object for every frame as it ends, last a "summary" object.
// docs/cli.md gives both. All texts are UTF-8; numbers of milliseconds have
// three decimals.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "operations/FramePairing.h"
#include "operations/LineMonitor.h"
#include "settings/LinkSettings.h"

// Cells. Milliseconds with three decimals ("12.345"); the gap of the first
// frame is "-".
std::string MonitorMsText(std::chrono::microseconds time);
std::string MonitorGapText(const std::optional<std::chrono::microseconds>& gap);
// "запрос", "ответ", "?"
std::string MonitorRoleText(MonitorRole role);
// The slave address, decimal; "" for a frame without bytes.
std::string MonitorAddressText(const MonitorFrame& frame);
// The function without the exception bit, decimal ("3", "16"); "" for a
// frame too short to have one.
std::string MonitorFunctionText(const MonitorFrame& frame);
// "ок", "ошибка"; "" for a fragment (no CRC to check).
std::string MonitorCrcText(const DecodedFrame& frame);
// What the frame says: "рег. 1000, кол-во 1" (a read request or write
// answer), "байт 2, значения: 1" (a read answer), both for a write request,
// "исключение 2: недопустимый адрес данных" ("исключение 11" for codes
// without a name), "функция 6" for other functions, "обрывок" for a
// fragment; then ", неверная длина" when the lengths do not agree,
// " (без запроса)" for an answer without a request, ", пауза внутри 2.345 мс"
// for a frame joined from pieces a pause parted, and "; байты: 01 03 ..."
// (hex) for frames without a role, of other functions or with a bad CRC.
std::string MonitorContentText(const MonitorFrame& frame);

// Text format: the heading (what is watched and the silence in use, then
// the column titles), one line per frame, and the summary. Each ends with a
// line feed.
std::string MonitorTextHeading(const LinkSettings& settings, const std::string& device,
                               std::chrono::microseconds silence);
std::string MonitorTextLine(const MonitorFrame& frame);
std::string MonitorTextSummary(const MonitorResult& result);

// JSON Lines: one object and a line feed each. `error` is the port's
// failure in words, or why the monitor could not listen (meNotHeard);
// empty when neither.
std::string MonitorJsonStart(const LinkSettings& settings, const std::string& device,
                             std::chrono::microseconds silence);
std::string MonitorJsonFrame(const MonitorFrame& frame);
std::string MonitorJsonSummary(const MonitorResult& result, const std::string& error);
