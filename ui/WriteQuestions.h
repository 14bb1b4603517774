// WriteQuestions: the body of the question asked before anything is written
// to a device, in the main window, the register window and the command line
// alike: what is about to be written, to which device and where, then
// "Вы уверены?" on a line of its own.
//
// The question's title stays kConfirmCaption ("Поменять значение"); a title
// is not shown everywhere (no window manager, the command line's prompt), the
// body always is. A part not chosen yet (no device selected) is named so,
// since the main window asks before it checks its lists.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "operations/RegisterSession.h"

// "Заменить номер устройства 1 на 9 (регистр 1000)\nВы уверены?"
std::string AddressChangeQuestion(std::optional<uint8_t> current, std::optional<uint8_t> next,
                                  int32_t numberRegister);

// "Обнулить регистры состояния 1150..1160 устройства 3\nВы уверены?"
std::string CorrectionQuestion(std::optional<uint8_t> device);

// "Заводской сброс устройства 7: 0xFFFF в регистры 1000 и 1001\nВы уверены?"
std::string FactoryResetQuestion(std::optional<uint8_t> device, int32_t numberRegister);

// A write of the register window or of the command line's write command.
struct RegisterWriteDescription {
    int device = 0;
    RegisterTable table = rtHolding;
    uint16_t first = 0;
    size_t count = 1;                    // registers (coils) written
    uint8_t function = 0;                // 5, 6, 15 or 16
    std::vector<std::string> values;     // as the user typed them: "21.5"; "1", "2", "0x10"
    std::optional<std::string> current;  // the value last read there, if one was
};

// "Запись в устройство 1: регистры хранения 5..6, функция 16, значение 21.5
// (сейчас 20)\nВы уверены?"; "значения 1, 2, 0x10" for more than one typed
// value; a coil "катушка 3", "катушки 3..5".
std::string RegisterWriteQuestion(const RegisterWriteDescription& write);
