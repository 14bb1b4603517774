/*
 * Holds the main window as constant tables and answers lookups into them. The control table is
 * written in creation order, while callers ask by MainControl, so an index worked out at compile
 * time leads from an id to its row. Menu commands are few and are found by walking their table.
 * The two ControlOf functions turn a result list or a selector into the control that shows it, and
 * SpecOf then gives that control's row. Nothing here changes at run time, so the spans and
 * references handed out stay valid for the whole program.
 */
#include "ui/MainLayout.h"

#include <array>

namespace {

using K = ControlKind;
using C = MainControl;

constexpr int kListHeight = 21;  // drop-down lists and the labels beside them

// Bounds are left, top, width and height: the first frame, {6, 8, 509, 36}, ends at x = 515, and
// the next column starts at 520. Rows may be reordered without touching the lookup, since the
// index is rebuilt from the ids, but each id other than None must stand here exactly once. Row
// order is not Tab order: StrangeScan comes before SuccessScan here and after it in MainControl.
constexpr MainControlSpec kControls[] = {
    // The etched frames of the groups, and the divider between the two
    // address changes.
    {K::GroupFrame, C::None, "", "", {6, 8, 509, 36}},
    {K::GroupFrame, C::None, "", "", {520, 8, 208, 194}},
    {K::GroupFrame, C::None, "", "", {520, 203, 208, 80}},
    {K::GroupFrame, C::None, "", "", {520, 286, 208, 74}},
    {K::GroupFrame, C::None, "", "", {520, 364, 208, 159}},
    {K::Divider, C::None, "", "", {528, 112, 192, 2}},

    // Scan bar: heading, range and the two buttons in one row.
    {K::Heading, C::None, "", "Поиск устройств :", {14, 16, 112, kListHeight}},
    {K::Label, C::None, "", "от", {130, 16, 16, kListHeight}},
    {K::AddressList, C::SlaveAdrFrom, "SlaveAdrFrom", "", {148, 16, 49, kListHeight}},
    {K::Label, C::None, "", "по", {208, 16, 16, kListHeight}},
    {K::AddressList, C::SlaveAdrTo, "SlaveAdrTo", "", {226, 16, 49, kListHeight}},
    {K::Button, C::StartScanBtn, "StartScanBtn", "Начать", {342, 14, 75, 25}},
    {K::Button, C::StopScanBtn, "StopScanBtn", "Остановить", {428, 14, 75, 25}},

    // The four result lists, each under its heading.
    {K::Heading, C::None, "", "Процесс сканирования", {6, 50, 312, 17}},
    {K::ListBox, C::MainScanResult, "MainScanResult", "", {6, 69, 312, 164}},
    {K::Heading, C::None, "", "Странное поведение", {324, 50, 190, 17}},
    {K::ListBox, C::StrangeScan, "StrangeScan", "", {324, 69, 190, 164}},
    {K::Heading, C::None, "", "Успешный поиск", {6, 241, 312, 17}},
    {K::ListBox, C::SuccessScan, "SuccessScan", "", {6, 260, 312, 255}},
    {K::Heading, C::None, "", "Требуется коррекция", {324, 241, 191, 17}},
    {K::ListBox, C::Correction, "Correction", "", {324, 260, 191, 257}},

    // Address change: a device found by the scan, or any given address.
    {K::GroupHeading, C::None, "", "ИЗМЕНЕНИЕ НОМЕРА", {521, 13, 206, 16}},
    {K::Label, C::None, "", "Выбрать #", {530, 32, 110, kListHeight}},
    {K::DropDown, C::SetSlaveIdNumber, "SetSlaveIdNumber", "", {644, 32, 73, kListHeight}},
    {K::Label, C::None, "", "Заменить на  #", {530, 57, 110, kListHeight}},
    {K::AddressList, C::SetSlaveIdValue, "SetSlaveIdValue", "", {644, 57, 73, kListHeight}},
    {K::Button, C::ChangeValueBtn, "ChangeValueBtn", "Заменить", {642, 82, 75, 25}},
    {K::Label, C::None, "", "Указать #", {530, 120, 110, kListHeight}},
    {K::AddressList, C::SelSlaveId, "SelSlaveId", "", {644, 120, 73, kListHeight}},
    {K::Label, C::None, "", "Заменить на  #", {530, 145, 110, kListHeight}},
    {K::AddressList, C::SelSlaveIdValue, "SelSlaveIdValue", "", {644, 145, 73, kListHeight}},
    {K::Button, C::SetValueBtn, "SetValueBtn", "Заменить", {642, 170, 75, 25}},

    {K::GroupHeading, C::None, "", "КОРРЕКЦИЯ", {521, 208, 206, 16}},
    {K::Label, C::None, "", "Выбрать #", {530, 226, 110, kListHeight}},
    {K::DropDown, C::SetCorrectionId, "SetCorrectionId", "", {644, 226, 73, kListHeight}},
    {K::Button, C::CorrectionBtn, "CorrectionBtn", "Обработать", {642, 252, 75, 25}},

    {K::GroupHeading, C::None, "", "РЕЗУЛЬТАТ ОПЕРАЦИИ", {521, 290, 206, 16}},
    {K::ResultField, C::LogText, "LogText", "ничего не сделано", {524, 309, 198, 45}},

    {K::GroupHeading, C::None, "", "ФАБРИЧНЫЙ СБРОС", {521, 369, 206, 16}},
    {K::Label, C::None, "", "Указать #", {530, 388, 110, kListHeight}},
    {K::AddressList, C::SetResetId, "SetResetId", "", {644, 388, 73, kListHeight}},
    {K::Button, C::ResetBtn, "ResetBtn", "Выполнить", {642, 414, 75, 25}},
    {K::EventHeading, C::None, "", "Протокол событий", {524, 477, 198, 16}},
    {K::EventBox, C::LogBox, "LogBox", "", {524, 496, 198, 21}},
};

constexpr MainCommandSpec kMenu[] = {
    {MainCommand::N1, "N1", "Настройки"},
    {MainCommand::N4, "N4", "Поиск настроек линии"},
    {MainCommand::SaveResults, "SaveResults", "Сохранить результаты…"},
    {MainCommand::LineMonitor, "LineMonitor", "Монитор линии"},
    {MainCommand::Registers, "Registers", "Регистры устройства"},
    {MainCommand::N3, "N3", "Папка журналов"},
    {MainCommand::N2, "N2", "Выход"},
};
// Catches a command added to or dropped from the table without kMainCommands following. It
// compares counts only, not ids.
static_assert(std::size(kMenu) == kMainCommands);

// Where each control of the presenter stands in kControls.
constexpr std::array<size_t, kMainControls> IndexOfControls() {
    // Starts as all zeros, so a control without a row would silently resolve to row 0, the first
    // frame.
    std::array<size_t, kMainControls> index{};
    for (size_t i = 0; i < std::size(kControls); ++i) {
        // None equals kMainControls, one past the end of the index, so rows carrying it must be
        // skipped. SlaveAdrFrom, for example, has value 0 and stands after six frame rows, a
        // heading and a label, which gives index[0] = 8.
        if (kControls[i].id != C::None) index[static_cast<size_t>(kControls[i].id)] = i;
    }
    return index;
}
constexpr std::array<size_t, kMainControls> kIndex = IndexOfControls();

}  // namespace

std::span<const MainControlSpec> MainControlTable() { return kControls; }

std::span<const MainCommandSpec> MainMenuTable() { return kMenu; }

// `id` must not be None, which has no slot in kIndex.
const MainControlSpec& SpecOf(MainControl id) { return kControls[kIndex[static_cast<size_t>(id)]]; }

const MainCommandSpec& SpecOf(MainCommand id) {
    for (const MainCommandSpec& entry : kMenu) {
        if (entry.id == id) return entry;
    }
    // Reached only for a value that has no row; the first command stands in so that the reference
    // is still valid.
    return kMenu[0];
}

MainControl ControlOf(ResultList list) {
    // Indexed by the value of ResultList, so the entries must keep that enum's order, which need
    // not be the order of the rows in kControls.
    constexpr MainControl kLists[] = {C::MainScanResult, C::SuccessScan, C::StrangeScan,
                                      C::Correction};
    return kLists[static_cast<size_t>(list)];
}

MainControl ControlOf(Selector selector) {
    // Also indexed by enum value. SelectorOf in ui/MainPresenter.cpp inverts this mapping by
    // trying the values 0 to 7, so a ninth selector needs that loop extended as well.
    constexpr MainControl kSelectors[] = {C::SlaveAdrFrom,    C::SlaveAdrTo, C::SetSlaveIdNumber,
                                          C::SetSlaveIdValue, C::SelSlaveId, C::SelSlaveIdValue,
                                          C::SetCorrectionId, C::SetResetId};
    return kSelectors[static_cast<size_t>(selector)];
}
