#include "modbus/RegisterReplyText.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One reply and whether the session counted a damaged answer while the
// request ran, with the words it must give.
struct ReplyCase {
    const char* name;
    ModbusStatus status;
    uint8_t exception;
    bool damagedCounted;
    const char* text;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

const ReplyCase kReplies[] = {
    {"Ok", msOk, 0, false, ""},
    {"NoAnswer", msNoAnswer, 0, false, "нет ответа"},
    // A bad CRC or a cut frame counts as damaged; another slave's answer or a
    // wrong byte count does not, and keeps the status's own words.
    {"DamagedAnswer", msBadAnswer, 0, true, "повреждённый ответ (ошибка CRC или обрывок кадра)"},
    {"BadAnswerNotCountedDamaged", msBadAnswer, 0, false, "некорректный ответ"},
    {"NamedException", msLogicalError, 2, false, "недопустимый адрес данных (исключение 2)"},
    {"GatewayException", msLogicalError, 11, false, "шлюз: устройство не ответило (исключение 11)"},
    {"ExceptionWithoutName", msLogicalError, 0x20, false, "исключение 32"},
    {"AnswerToAnotherFunction", msLogicalError, 0, false, "ответ на другую функцию"},
    {"IoError", msIoError, 0, false, "ошибка ввода-вывода"},
    {"Aborted", msAborted, 0, false, "операция прервана"},
    {"UnknownError", msUnknownError, 0, false, "неизвестная ошибка"},
};

class RegisterReplyTextTest : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(RegisterReplyTextTest, WordsTheReplyAsTheUserReadsIt) {
    const ReplyCase& c = GetParam();
    SessionStatistics before;
    before.damaged = 4;
    SessionStatistics after = before;
    if (c.damagedCounted) ++after.damaged;
    EXPECT_EQ(RegisterReplyText(RegisterReply{c.status, c.exception}, before, after), c.text);
}

INSTANTIATE_TEST_SUITE_P(EveryStatus, RegisterReplyTextTest, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
