// SettingsForm: the settings dialog "Настройки" of the main window's menu:
// its layout (SettingsFormSpec) and its presenter, the editor of the nine
// line and device settings, the two line options, the repeats of a failed
// read and the pause between requests that the rest of the program reads
// from the settings store (settings/SettingsStore.h).
//
// Which port a "Com" number opens differs by system, and with it the port
// list (PortListKind): on Linux the list offers "Com1".."Com9"; on Windows
// the COM ports the system has when the dialog opens, any number, by the
// system's names ("USB Serial Port (COM12)"), a configured port the system
// lacks first as "COM5 (нет в системе)" (ui/PortChoice.h), a number mapped
// to a gateway first as "COM3"; the key `port` is the number of the chosen
// item. On both, a field beside the list shows, and takes, the device the
// selected number opens (settings/PortMap.h: on Linux a serial device, on
// Windows the system's COM port of the number, on both a tcp:// or mbtcp://
// gateway, the [ports] map of settings.ini), its list the serial devices
// present now.
//
// The presenter shows the values in effect each time the dialog opens
// (Show): list selections (no selection for a port, parity or stop bit
// outside its list, "9600" for a rate not in the table, "8" whatever byte
// size is stored) and the six edits. "Установить" first checks "Повторы
// запроса при сбое" and "Пауза между запросами, мс": a text that is no
// number in its range (0..kMaxRetries, 0..kMaxGapMs) is refused in a
// message box naming the range, and the dialog stays open with what the
// user typed. Otherwise it
// takes what the controls hold and closes the dialog; once it has closed,
// Commit takes that over into the record field by field (a text of the four
// older edits that is no integer throws ConvertError at that field, leaving
// the earlier fields changed and the file untouched), then writes the nine
// keys, the line options "Эхо адаптера" and "RS-485 (драйвер)", the repeats
// and the pause where they change the file, and the device of the chosen
// number when the user changed it. A failed write is reported in a message
// box; the new values stay in effect either way. "Отменить", Esc and the
// close box change nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operations/LineSearch.h"
#include "serial/PresentPorts.h"
#include "settings/SettingsStore.h"
#include "ui/Form.h"
#include "ui/PortChoice.h"

// The controls the presenter talks to, in the order Tab visits them.
enum SettingsControl : int {
    stComPort,
    stBaudRate,
    stByteSize,
    stParity,
    stStopBits,
    stReg,
    stT15,
    stT0,
    stT35,
    stRetries,     // "Повторы запроса при сбое": modbus/retries
    stGap,         // "Пауза между запросами, мс": modbus/gap
    stDevicePath,  // the device (or gateway) the selected number opens
    stEcho,
    stRs485,
    stButton1,  // "Установить"
    stButton2,  // "Отменить"
};

enum class PortListKind : uint8_t {
    ComNumbers,   // "Com1".."Com9", and the device the selected one opens
    SystemPorts,  // the COM ports the system has, by the system's names
};

// The port list of this system (a *_posix.cpp and a *_win.cpp file).
PortListKind PlatformPortList();

// The bit rates the rate list offers, in its order.
inline constexpr std::array<int32_t, 10> kSettingsRates{1200,  2400,  4800,  7200,  9600,
                                                        14400, 19200, 38400, 57600, 115200};

// The dialog's layout, the same for both port lists.
const FormSpec& SettingsFormSpec();

class SettingsPresenter : public FormPresenter {
public:
    using PresentPorts = std::function<std::vector<PresentPort>()>;

    // `presentPorts` lists the ports the system has now (tests give their
    // own).
    SettingsPresenter(FormWidgets& widgets, SettingsStore& store, PortListKind kind,
                      PresentPorts presentPorts = PresentSerialPorts);

    // At start-up: loads settings.ini into the record and shows it.
    void FormCreate();
    // Before the dialog shows: the values in effect, and the port list as
    // the system has it now.
    void Show();
    // After the dialog has closed: false when it was cancelled; true when
    // confirmed, whether or not the save succeeded. Throws ConvertError when
    // an edit held no integer.
    bool Commit();
    // Puts a combination the line-settings search found (rate, parity, stop
    // bits) into the record and into settings.ini (ApplyLineCombination of
    // operations/LineSearch.h) and shows it. Returns true when the file took
    // all three; the record holds the combination either way.
    bool ApplyLineCombination(const LineCombination& combination);

    // FormPresenter
    void Clicked(int id) override;
    void Changed(int id) override;

private:
    // What "Установить" took from the controls.
    struct Entered {
        int32_t port = 0;  // the Com number; 0 for none selected
        int rateIndex = -1;
        int byteSizeIndex = -1;
        int parity = -1;
        int stopBits = -1;
        std::string reg, t15, t0, t35;
        int32_t retries = 0;  // checked in range when taken
        int32_t gap = 0;
        std::string device;  // the device field, trimmed
        bool echo = false;
        bool rs485 = false;
    };

    void FillPortList();
    void ShowDeviceOfSelectedPort();
    int32_t SelectedPort() const;
    Entered ControlsToEntered() const;
    // The number of edit `id` when it lies in low..high; else shows
    // `refusal` in a message box and gives nullopt.
    std::optional<int32_t> RangedNumber(int id, int32_t low, int32_t high,
                                        const std::string& refusal) const;
    bool SaveDevicePath(const Entered& entered);

    FormWidgets& widgets_;
    SettingsStore& store_;
    PortListKind kind_;
    PresentPorts presentPorts_;
    PortChoice ports_;      // the port list on screen
    bool confirmed_ = false;
    Entered entered_;
};
