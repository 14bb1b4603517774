/*
 * Describes the register window as constant tables: columns, controls with bounds and anchors, and
 * a tab order, which kForm ties together and RegisterFormSpec hands out. The ids of
 * RegisterControl link an entry in kControls to its place in kTabOrder. For the chart,
 * RegisterChartSize reads the drawn size from the same table, and RegisterChartArea subtracts the
 * margins from whatever size it is given.
 */
#include "ui/RegisterLayout.h"

namespace {

using K = FormKind;

constexpr int kRowHeight = 21;

// Keeps the two export buttons level with the table's bottom as the window grows: 369 + 25 = 394
// is also 64 + 330.
constexpr Anchors kBottomRight = akBottom | akRight;

// The order must stay that of RegisterColumn and of the strings RegisterRows::Cells returns: a
// cell is matched to its column by position alone.
constexpr FormColumn kColumns[] = {
    {"Адрес", 60, true},    {"Слова (hex)", 150, false}, {"Тип", 80, false},
    {"Значение", 0, true},  {"Изменено", 90, false},     {"Тренд", 50, true},
};

// The right-hand controls start at 616, 8 pixels past the table's edge at 8 + 600, and end at 892,
// 8 short of the form's width.
constexpr FormControlSpec kControls[] = {
    {K::Label, -1, "", "Устройство", {8, 8, 75, kRowHeight}},
    {K::EditableList, rgSlave, "SlaveAddress", "", {85, 8, 60, kRowHeight},
     "Адрес устройства 1..255; найденные сканированием — первыми"},
    {K::Label, -1, "", "Таблица", {155, 8, 55, kRowHeight}},
    {K::DropDownList, rgTable, "RegisterTable", "", {212, 8, 190, kRowHeight}},
    {K::Label, -1, "", "Первый адрес", {410, 8, 94, kRowHeight}},
    {K::Edit, rgFirst, "FirstAddress", "0", {506, 8, 50, kRowHeight},
     "Адрес в протоколе, с нуля (регистр 40001 — адрес 0)"},
    {K::Label, -1, "", "Количество", {564, 8, 72, kRowHeight}},
    {K::Edit, rgCount, "RegisterCount", "10", {638, 8, 45, kRowHeight},
     "До 125 регистров или 2000 битов за запрос"},
    // The buttons and the selected row's controls stand right of the table
    // and follow the window's right edge; the table grows both ways, the
    // chart and the texts below it in width.
    Anchored(kAnchorTopRight, {K::DefaultButton, rgStartBtn, "RegistersStartBtn", "Старт", {737, 6, 75, 25}}),
    Anchored(kAnchorTopRight, {K::Button, rgStopBtn, "RegistersStopBtn", "Стоп", {817, 6, 75, 25}}),
    Anchored(kAnchorTopRight,
             {K::Button, rgIdentifyBtn, "IdentifyBtn", "Идентификация", {737, 34, 155, 25},
              "Кто это устройство: функция 43/14 (производитель, код изделия, версия), без неё — "
              "функция 17"}),

    {K::Label, -1, "", "Опрос", {8, 36, 75, kRowHeight}},
    {K::EditableList, rgInterval, "PollInterval", "", {85, 36, 117, kRowHeight},
     "«однократно» или период опроса от 0,1 до 60 с"},
    {K::Label, -1, "", "Запись", {212, 36, 55, kRowHeight}},
    {K::DropDownList, rgWriteFunction, "WriteFunction", "", {269, 36, 285, kRowHeight}},

    Anchored(kAnchorAll, {K::Table, rgRows, "RegisterRows", "", {8, 64, 600, 330}, "", kColumns}),

    Anchored(kAnchorTopRight, {K::Heading, -1, "", "Выбранная строка", {616, 64, 276, 18}}),
    Anchored(kAnchorTopRight, {K::Label, -1, "", "Тип", {616, 88, 70, kRowHeight}}),
    Anchored(kAnchorTopRight, {K::DropDownList, rgType, "ValueType", "", {690, 88, 100, kRowHeight}}),
    Anchored(kAnchorTopRight, {K::Label, -1, "", "Порядок", {616, 114, 70, kRowHeight}}),
    Anchored(kAnchorTopRight,
             {K::DropDownList, rgOrder, "WordOrder", "", {690, 114, 100, kRowHeight},
              "Порядок байтов: ABCD — как в протоколе, CDAB — слова наоборот, BADC — байты "
              "наоборот, DCBA — всё наоборот"}),
    Anchored(kAnchorTopRight, {K::Label, -1, "", "Значение", {616, 148, 70, kRowHeight}}),
    // Enter after a typed value writes it (after the confirmation), not a
    // new read over it.
    Anchored(kAnchorTopRight,
             {K::Edit, rgValue, "ValueEdit", "", {690, 148, 202, kRowHeight}, "", {}, rgWriteBtn}),
    Anchored(kAnchorTopRight, {K::Button, rgWriteBtn, "WriteBtn", "Записать", {690, 174, 100, 25}}),
    Anchored(kAnchorTopRight, {K::Button, rgTrendBtn, "TrendBtn", "В тренд / убрать", {690, 216, 130, 25},
                         "До четырёх строк на графике за последние 10 минут"}),
    // Along the table's bottom edge.
    Anchored(kBottomRight,
             {K::Button, rgExportTableBtn, "ExportTableBtn", "Таблица в CSV…", {616, 369, 135, 25}}),
    Anchored(kBottomRight,
             {K::Button, rgExportTrendBtn, "ExportTrendBtn", "Тренд в CSV…", {757, 369, 135, 25}}),

    Anchored(kAnchorAlongBottom, {K::Chart, rgChart, "TrendChart", "", {8, 400, 884, 170}}),
    Anchored(kAnchorAlongBottom, {K::Text, rgState, "RegistersState", "", {8, 576, 884, 34}}),
    // Two lines: the counts and the answer times do not fit in one.
    Anchored(kAnchorAlongBottom, {K::Text, rgStatistics, "RegistersStatistics", "", {8, 612, 884, 30}}),
};

// Follows the order of kControls, not of the enum, where rgIdentifyBtn comes last. The chart and
// the two texts are left out, as they take no input; a new input control needs an entry here too.
constexpr int kTabOrder[] = {rgSlave,         rgTable,   rgFirst,  rgCount,    rgStartBtn,
                             rgStopBtn,       rgIdentifyBtn, rgInterval, rgWriteFunction, rgRows,
                             rgType,          rgOrder,   rgValue,  rgWriteBtn, rgTrendBtn,
                             rgExportTableBtn, rgExportTrendBtn};

// The size has to hold the outermost bounds: the statistics end at 612 + 30 = 642 of 646.
constexpr FormSpec kForm = {"RegistersFrm", "Регистры устройства", 900, 646,
                            kControls,      kTabOrder,             false};

}  // namespace

const FormSpec& RegisterFormSpec() { return kForm; }

// Looks the chart up by id, so a change of its bounds in kControls is enough; without such an
// entry the size is empty.
Size RegisterChartSize() {
    for (const FormControlSpec& c : kControls) {
        if (c.id == rgChart) return {c.bounds.width, c.bounds.height};
    }
    return {};
}

// For the drawn 884 x 170 the area is 816 x 132 at (60, 20). Its sides are positive only for a
// chart wider than 68 and higher than 38 pixels.
Rect RegisterChartArea(Size chart) {
    // The scale's texts left of the area, the legend above it, the times
    // below it (ui/ChartLabels.h), and a little room on the right.
    constexpr int kScaleRoom = 60;
    constexpr int kLegendRoom = 20;
    constexpr int kRightRoom = 8;
    constexpr int kTimeRoom = 18;
    return {kScaleRoom, kLegendRoom, chart.width - kScaleRoom - kRightRoom,
            chart.height - kLegendRoom - kTimeRoom};
}
