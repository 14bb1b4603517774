// RegisterLayout: what the window "Регистры устройства" looks like: its
// controls, their places and tab order, the items of its fixed lists and
// the trend's plot area inside the chart. Every toolkit builds the window
// from it; the presenter (ui/RegisterForm.h) fills it.
#pragma once

#include "modbus/ModbusSession.h"
#include "ui/Form.h"
#include "ui/PollInterval.h"

enum RegisterControl : int {
    rgSlave,
    rgTable,
    rgFirst,
    rgCount,
    rgInterval,
    rgStartBtn,
    rgStopBtn,
    rgRows,
    rgType,
    rgOrder,
    rgValue,
    rgWriteBtn,
    rgWriteFunction,
    rgTrendBtn,
    rgExportTableBtn,
    rgExportTrendBtn,
    rgChart,
    rgState,
    rgStatistics,
    rgIdentifyBtn,
};

// The table's columns.
enum RegisterColumn : int { colAddress, colWords, colType, colValue, colChanged, colTrend };

const FormSpec& RegisterFormSpec();

// The chart control's size as the layout draws it.
Size RegisterChartSize();

// Where the trend's lines go inside a chart control of `chart` pixels,
// leaving room for the values' scale at the left, the labels at the top and
// the time at the bottom: the area grows by what the chart grows.
Rect RegisterChartArea(Size chart);

// The tables in the list's order.
inline constexpr RegisterTable kRegisterTables[] = {rtHolding, rtInput, rtCoils, rtDiscrete};
inline constexpr const char* kRegisterTableTexts[] = {"Регистры хранения (03)", "Входные регистры (04)",
                                       "Катушки (01)", "Дискретные входы (02)"};

inline constexpr const char* kPollIntervalTexts[] = {kPollOnce,  "0,1 с", "0,2 с", "0,5 с", "1 с",
                                          "2 с",  "5 с",   "10 с",  "30 с",  "60 с"};

// The list "Запись", in the order of WriteFunctionChoice.
inline constexpr const char* kWriteFunctionTexts[] = {"06 для одного регистра, 16 для нескольких",
                                       "всегда 06 (по одному регистру)", "всегда 16"};


