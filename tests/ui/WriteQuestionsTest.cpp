#include "ui/WriteQuestions.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The register write's question names the table in the number it has, says
// "значения" only for more than one typed value, and the value read there
// only where one was.
struct WriteCase {
    const char* name;
    RegisterWriteDescription write;
    std::string what;  // the first line
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class RegisterWriteQuestionTest : public ::testing::TestWithParam<WriteCase> {};

TEST_P(RegisterWriteQuestionTest, NamesDeviceAddressesFunctionAndValues) {
    const WriteCase& c = GetParam();
    EXPECT_EQ(RegisterWriteQuestion(c.write), c.what + "\nВы уверены?");
}

INSTANTIATE_TEST_SUITE_P(
    Writes, RegisterWriteQuestionTest,
    ::testing::Values(
        WriteCase{"OneRegisterWithItsCurrentValue",
                  {1, rtHolding, 5, 1, 6, {"230"}, "215"},
                  "Запись в устройство 1: регистр хранения 5, функция 6, значение 230 "
                  "(сейчас 215)"},
        WriteCase{"OneValueOverTwoRegistersNothingReadYet",
                  {1, rtHolding, 5, 2, 16, {"21.5"}, std::nullopt},
                  "Запись в устройство 1: регистры хранения 5..6, функция 16, значение 21.5"},
        WriteCase{"SeveralValues",
                  {7, rtHolding, 2002, 3, 16, {"1", "2", "0x10"}, std::nullopt},
                  "Запись в устройство 7: регистры хранения 2002..2004, функция 16, значения 1, "
                  "2, 0x10"},
        WriteCase{"OneCoil",
                  {3, rtCoils, 20, 1, 5, {"1"}, "0"},
                  "Запись в устройство 3: катушка 20, функция 5, значение 1 (сейчас 0)"},
        WriteCase{"SeveralCoils",
                  {3, rtCoils, 24, 3, 15, {"1", "0", "1"}, std::nullopt},
                  "Запись в устройство 3: катушки 24..26, функция 15, значения 1, 0, 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// The main window asks before it checks its lists: what is not chosen is
// said so, never shown as a number.
TEST(ServiceQuestionTest, NamesTheDeviceTheRegisterAndWhatIsNotChosen) {
    EXPECT_EQ(AddressChangeQuestion(1, 9, 1000),
              "Заменить номер устройства 1 на 9 (регистр 1000)\nВы уверены?");
    EXPECT_EQ(AddressChangeQuestion(std::nullopt, std::nullopt, 1005),
              "Заменить номер устройства (не выбрано) на (не выбран) (регистр 1005)\nВы уверены?");
    EXPECT_EQ(CorrectionQuestion(3),
              "Обнулить регистры состояния 1150..1160 устройства 3\nВы уверены?");
    EXPECT_EQ(CorrectionQuestion(std::nullopt),
              "Обнулить регистры состояния 1150..1160 устройства (не выбрано)\nВы уверены?");
    EXPECT_EQ(FactoryResetQuestion(255, 1000),
              "Заводской сброс устройства 255: 0xFFFF в регистры 1000 и 1001\nВы уверены?");
}

}  // namespace
