/*
 * Words the questions asked before a device is written to. Each public function joins its
 * arguments into one sentence and hands it to Asked, which appends the closing question on a line
 * of its own; small helpers word missing numbers, address ranges and table names. Nothing is read
 * from a device here, so a question is only as true as the arguments given.
 */
#include "ui/WriteQuestions.h"

#include <cstdio>

#include "modbus/StatusBlock.h"
#include "operations/OperationSupport.h"
#include "settings/AddressRegister.h"

namespace {

std::string Asked(const std::string& what) { return what + "\n" + kConfirmText; }

// The caller supplies the words for a missing number, since their ending depends on the place in
// the sentence.
std::string Numbered(std::optional<uint8_t> number, const char* none) {
    return number ? std::to_string(*number) : std::string(none);
}

// "5" for one, "5..6" for more.
std::string Span(uint16_t first, size_t count) {
    std::string text = std::to_string(first);
    // The sum is made in size_t and does not wrap at 16 bits: first 65535 with count 2 reads
    // "65535..65536".
    if (count > 1) text += ".." + std::to_string(first + count - 1);
    return text;
}

const char* TableWord(RegisterTable table, bool several) {
    switch (table) {
        case rtCoils:
            return several ? "катушки" : "катушка";
        case rtDiscrete:
            return several ? "дискретные входы" : "дискретный вход";
        case rtInput:
            return several ? "входные регистры" : "входной регистр";
        case rtHolding:
            // Leaves the switch for the return below, which also words a value outside the enum.
            break;
    }
    return several ? "регистры хранения" : "регистр хранения";
}

}  // namespace

std::string AddressChangeQuestion(std::optional<uint8_t> current, std::optional<uint8_t> next,
                                  int32_t numberRegister) {
    return Asked("Заменить номер устройства " + Numbered(current, "(не выбрано)") + " на " +
                 Numbered(next, "(не выбран)") + " (регистр " + std::to_string(numberRegister) +
                 ")");
}

std::string CorrectionQuestion(std::optional<uint8_t> device) {
    return Asked("Обнулить регистры состояния " + Span(kStatusFirst, kStatusCount) +
                 " устройства " + Numbered(device, "(не выбрано)"));
}

std::string FactoryResetQuestion(std::optional<uint8_t> device, int32_t numberRegister) {
    char value[8];
    std::snprintf(value, sizeof value, "0x%04X", kFactoryResetValue);
    return Asked("Заводской сброс устройства " + Numbered(device, "(не выбрано)") + ": " + value +
                 " в регистры " + std::to_string(numberRegister) + " и " +
                 std::to_string(numberRegister + 1));
}

std::string RegisterWriteQuestion(const RegisterWriteDescription& write) {
    std::string values;
    for (const std::string& value : write.values) values += (values.empty() ? "" : ", ") + value;
    // Table word and value word take their plural from different counts: one typed 21.5 that fills
    // two registers gives "регистры хранения 5..6" but "значение 21.5".
    std::string what = "Запись в устройство " + std::to_string(write.device) + ": " +
                       TableWord(write.table, write.count > 1) + " " +
                       Span(write.first, write.count) + ", функция " +
                       std::to_string(write.function) + ", " +
                       (write.values.size() > 1 ? "значения " : "значение ") + values;
    if (write.current) what += " (сейчас " + *write.current + ")";
    return Asked(what);
}
