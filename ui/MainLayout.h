// MainLayout: the main window "Тест Modbus устройств" as data: every
// control's kind, name, text and place, the order Tab visits them in, and
// the menu bar's commands.
//
// Both toolkits build the window from these tables alone (app/Main.cpp,
// win32/Main.cpp), so a control moved, renamed or added here moves, is
// renamed or is added in both windows. The names are the controls' object
// names (Qt) and the names the tests find them by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "ui/MainView.h"
#include "ui/Layout.h"

// The controls the presenter talks to, in the order Tab visits them
// (LogText and LogBox take no focus).
enum class MainControl : uint8_t {
    SlaveAdrFrom,
    SlaveAdrTo,
    StartScanBtn,
    StopScanBtn,
    MainScanResult,
    SuccessScan,
    StrangeScan,
    Correction,
    SetSlaveIdNumber,
    SetSlaveIdValue,
    ChangeValueBtn,
    SelSlaveId,
    SelSlaveIdValue,
    SetValueBtn,
    CorrectionBtn,
    SetCorrectionId,
    SetResetId,
    ResetBtn,
    LogText,
    LogBox,
    None,  // a heading, label or frame the presenter never touches
};
inline constexpr size_t kMainControls = static_cast<size_t>(MainControl::None);
inline constexpr size_t kMainTabStops = static_cast<size_t>(MainControl::LogText);

// The menu bar's commands, left to right.
enum class MainCommand : uint8_t {
    N1,           // "Настройки": the settings dialog
    N4,           // "Поиск настроек линии": the search dialog
    SaveResults,  // "Сохранить результаты…": the last scan as CSV or JSON
    LineMonitor,  // "Монитор линии": the passive line monitor's window
    Registers,    // "Регистры устройства": read, watch, plot and write registers
    N3,           // "Папка журналов": the working folder in the file manager
    N2,           // "Выход": closes the window
};
inline constexpr size_t kMainCommands = 7;

struct MainControlSpec {
    ControlKind kind;
    MainControl id;    // None for what the presenter never touches
    const char* name;  // object name; "" for none
    const char* text;  // caption (UTF-8); "" for none
    Rect bounds;
};

struct MainCommandSpec {
    MainCommand id;
    const char* name;
    const char* text;
};

// The client area of the panel under the menu bar and above the status bar.
inline constexpr int kMainClientWidth = 731;
inline constexpr int kMainClientHeight = 545;

// Every control in the order it is made (frames first, so that what lies
// inside them is above them).
std::span<const MainControlSpec> MainControlTable();

// The menu bar, left to right.
std::span<const MainCommandSpec> MainMenuTable();

// The entry of `id` in MainControlTable.
const MainControlSpec& SpecOf(MainControl id);
const MainCommandSpec& SpecOf(MainCommand id);

// The control of a result list or a selector of the operations (MainView.h).
MainControl ControlOf(ResultList list);
MainControl ControlOf(Selector selector);
