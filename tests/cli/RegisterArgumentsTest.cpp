// The arguments and options of read and write, through the command line
// that gives them.
#include "cli/CommandLine.h"
#include "operations/RegisterSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using Command = CommandLine::Command;

// The table, type and order of a register command line: "holding f32 CDAB".
std::string BlockKind(const RegisterArgs& r) {
    // Joining the three names lets a table row state table, type and order as one text, so a
    // mismatch in any of them shows all three in the failure message.
    return std::string(RegisterTableName(r.table)) + " " + ValueTypeName(r.type) + " " +
           WordOrderName(r.order);
}

// A command line written as one text, its arguments separated by blanks.
std::vector<std::string> Args(const std::string& text) {
    std::vector<std::string> args;
    // Extraction splits at runs of whitespace and knows no quotes, so a row can't hold an empty
    // argument or one with a blank inside; a str value in these tables has to be a single word,
    // such as Hi!.
    std::istringstream words(text);
    for (std::string word; words >> word;) args.push_back(word);
    return args;
}

// The command line `args` gives; a failure of the test, and nullopt, when
// it is refused.
std::optional<CommandLine> Accepted(const char* args) {
    // The parser returns a variant: the error text when it refuses the arguments, the CommandLine
    // when it takes them.
    auto parsed = ParseCommandLine(Args(args));
    if (const std::string* error = std::get_if<std::string>(&parsed)) {
        // ADD_FAILURE records the failure and goes on; the ASSERT_ macros return without a value,
        // so they can't be used in a function that returns one.
        ADD_FAILURE() << args << ": " << *error;
        return std::nullopt;
    }
    // The text alternative is ruled out by now, so std::get can't throw; moving the variant hands
    // its CommandLine over instead of copying it.
    return std::get<CommandLine>(std::move(parsed));
}

// read: the block one request reads, the poll and the format.
TEST(RegisterArguments, ReadTakesItsBlockPollAndFormat) {
    using F = CommandLine::Format;
    struct Case {
        const char* args;
        const char* kind;
        // count is in values of the row's type, registers in what those values take on the line:
        // 31 values of u64 at 4 registers each make 124. For coils it is the number of bits, and
        // for str each count is one register.
        uint16_t first, count, registers;
        int pollMs;      // 0: no poll
        uint64_t polls;  // 0: until Ctrl-C
        F format;
    };
    // The rows mix both option forms, options before and after the command, and letter case (F32,
    // cdab); 0x07d0 is 2000. Several sit on a limit: 2000 coils in one request, poll periods of
    // 60000 and 100 ms, and address 65535, which still has room for one u16.
    const Case cases[] = {
        {"read 7 0", "holding u16 ABCD", 0, 1, 1, 0, 0, F::Text},
        {"read 7 0x07d0 2 --type F32 --order=cdab", "holding f32 CDAB", 2000, 2, 4, 0, 0, F::Text},
        {"read 7 100 10 --type=str --table input", "input str ABCD", 100, 10, 10, 0, 0, F::Text},
        {"--table coils read 1 19 2000", "coils u16 ABCD", 19, 2000, 2000, 0, 0, F::Text},
        {"read 255 65411 31 --type u64 --poll 60000 --count 5 --format json", "holding u64 ABCD",
         65411, 31, 124, 60000, 5, F::Json},
        {"read 7 65535 --poll=100 --format=csv", "holding u16 ABCD", 65535, 1, 1, 100, 0, F::Csv},
    };
    for (const Case& c : cases) {
        const std::optional<CommandLine> accepted = Accepted(c.args);
        // Accepted has already recorded the failure, so the remaining rows are still checked.
        if (!accepted) continue;
        const CommandLine& line = *accepted;
        const RegisterArgs& r = line.registers;
        EXPECT_EQ(line.command, Command::Read) << c.args;
        EXPECT_EQ(BlockKind(r), c.kind) << c.args;
        EXPECT_EQ(r.first, c.first) << c.args;
        EXPECT_EQ(r.count, c.count) << c.args;
        EXPECT_EQ(r.registers, c.registers) << c.args;
        // A missing period or number of polls reads as 0 here. That can't hide a real 0, since the
        // refusal table below has --poll 99 and --count 0 turned down.
        EXPECT_EQ(r.poll.value_or(std::chrono::milliseconds(0)).count(), c.pollMs) << c.args;
        EXPECT_EQ(r.polls.value_or(0), c.polls) << c.args;
        EXPECT_EQ(line.format, c.format) << c.args;
    }
}

// write: the registers (or bits) its values make and the function that
// writes them: one register goes with 06, more with 16; one bit with 05,
// more with 15, unless --function says otherwise.
TEST(RegisterArguments, WriteEncodesItsValuesAndChoosesItsFunction) {
    struct Case {
        const char* args;
        // The device address; the register address is the separate field first.
        int address;
        const char* kind;
        uint16_t first;
        uint8_t function;
        // One element per register in the order they are written, or one per bit, 0 or 1, not
        // packed into bytes.
        std::vector<uint16_t> values;
    };
    // The words can be followed by hand. 21.5 as f32 is 0x41AC0000, hence 0x41AC, 0x0000. -1.5 is
    // 0xBFC00000, and DCBA reverses its four bytes to 00 00 C0 BF. "Hi!" is 48 69 21 padded with
    // 00, and BADC swaps the bytes inside each register: 0x6948, 0x0021. A negative number in a
    // value's place needs no "--" before it, as -1.5 and -inf show.
    const Case cases[] = {
        {"write 7 10 5", 7, "holding u16 ABCD", 10, 6, {5}},
        {"-y write 7 10 5 0x0006", 7, "holding u16 ABCD", 10, 16, {5, 6}},
        {"write 7 0 21.5 --type f32", 7, "holding f32 ABCD", 0, 16, {0x41AC, 0x0000}},
        {"write 7 0 -1.5 --type f32 --order DCBA", 7, "holding f32 DCBA", 0, 16, {0, 0xC0BF}},
        {"write 9 0 -1 -inf --type f64",
         9,
         "holding f64 ABCD",
         0,
         16,
         {0xBFF0, 0, 0, 0, 0xFFF0, 0, 0, 0}},
        {"write 7 0 -1 --type s16 --function 16", 7, "holding s16 ABCD", 0, 16, {0xFFFF}},
        {"--type s16 write 7 0 -- -5", 7, "holding s16 ABCD", 0, 6, {0xFFFB}},
        {"write 7 0 Hi! --type str --order BADC", 7, "holding str BADC", 0, 16, {0x6948, 0x0021}},
        {"write 7 19 1 --table coils", 7, "coils u16 ABCD", 19, 5, {1}},
        {"write 7 19 1 0 1 --table coils", 7, "coils u16 ABCD", 19, 15, {1, 0, 1}},
        {"write 7 19 1 --table=coils --function=15", 7, "coils u16 ABCD", 19, 15, {1}},
    };
    for (const Case& c : cases) {
        const std::optional<CommandLine> accepted = Accepted(c.args);
        if (!accepted) continue;
        const CommandLine& line = *accepted;
        const RegisterArgs& r = line.registers;
        EXPECT_EQ(line.command, Command::Write) << c.args;
        // For write, the device address is in the command line's own first; the first inside
        // registers, compared below, is the register address.
        EXPECT_EQ(line.first, c.address) << c.args;
        EXPECT_EQ(BlockKind(r), c.kind) << c.args;
        EXPECT_EQ(r.first, c.first) << c.args;
        EXPECT_EQ(r.function, c.function) << c.args;
        EXPECT_EQ(r.values, c.values) << c.args;
    }
}

// Each row must be refused with exactly this text, so a changed wording, limit or list of names in
// a message has to be changed here too.
TEST(RegisterArguments, RegisterCommandsRefuseWhatOneRequestCannotDo) {
    // Ends with a colon and a blank because the rows append the argument as it was typed: 0x10000
    // stays in hex and 007 keeps its zeros.
    const std::string notFirst =
        "адрес регистра должен быть числом от 0 до 65535 (или от 0x0000 до 0xFFFF): ";
    // Follows the name of the refused option. Even --type u16 is refused with coils, though u16 is
    // the type an accepted coils line carries.
    const std::string onlyBits = " не применяется к coils и discrete: их значения 0 и 1";
    std::string tooMany = "write 7 0";
    // 124 values of u16 make 124 registers, one more than a write request takes. The limit is
    // lower than the 125 of a read because the request carries the data behind its own header: 6 +
    // 2 × 123 = 252 bytes fit the 253 of a Modbus PDU, 6 + 2 × 124 = 254 do not.
    for (int i = 0; i < 124; ++i) tooMany += " 1";
    struct Case {
        // A std::string, unlike args in the tables above, because tooMany is built at run time.
        std::string args;
        std::string error;
    };
    // Limits apply to registers, not values: 32 of u64 need 128 and are refused where 31 pass
    // above, and one f32 at 65535 would also need 65536. Likewise a single f32 is two registers,
    // too many for function 6.
    const Case cases[] = {
        {"read 7", "неверное число аргументов, ожидается: read ADDRESS FIRST [COUNT]"},
        {"read 7 0 1 2", "неверное число аргументов, ожидается: read ADDRESS FIRST [COUNT]"},
        {"write 7 0", "неверное число аргументов, ожидается: write ADDRESS FIRST VALUE..."},
        {"read 0 0", "адрес должен быть числом от 1 до 255: 0"},
        {"write 256 0 1", "адрес должен быть числом от 1 до 255: 256"},
        {"read 7 65536", notFirst + "65536"},
        {"read 7 0x10000", notFirst + "0x10000"},
        {"read 7 007", notFirst + "007"},
        {"read 7 0x", notFirst + "0x"},
        {"read 7 40001h", notFirst + "40001h"},
        {"read 7 -1", "неизвестный ключ: -1"},
        {"scan -1 2", "неизвестный ключ: -1"},
        {"write 7 0 -x", "неизвестный ключ: -x"},
        {"read 7 0 0", "количество должно быть числом от 1 до 65535: 0"},
        {"read 7 0 126", "за один запрос читается не более 125 регистров: 126"},
        {"read 7 0 32 --type u64",
         "за один запрос читается не более 125 регистров: 32 × u64 = 128"},
        {"read 7 0 126 --type str", "за один запрос читается не более 125 регистров: 126"},
        {"read 7 0 2001 --table coils", "за один запрос читается не более 2000 битов: 2001"},
        {"read 7 65535 2", "адреса 65535..65536 выходят за 65535"},
        {"read 7 65535 --type f32", "адреса 65535..65536 выходят за 65535"},
        // "--" ends the options: what follows is a value, here one u16 cannot hold.
        {"write 7 0 -- -5 --type=s16", "«-5» не помещается в u16 (0…65535)"},
        {"read 7 0 --table inputs",
         "неизвестная таблица: inputs (holding, input, coils или discrete)"},
        {"read 7 0 --type f16",
         "неизвестный тип: f16 (u16, s16, hex, bin, u32, s32, f32, u64, f64, str)"},
        {"read 7 0 --order ABDC", "неизвестный порядок слов: ABDC (ABCD, CDAB, BADC, DCBA)"},
        {"read 7 0 --table coils --type u16", "ключ --type" + onlyBits},
        {"read 7 0 --table discrete --order CDAB", "ключ --order" + onlyBits},
        {"read 7 0 --poll 99", "период опроса должен быть числом от 100 до 60000 мс: 99"},
        {"read 7 0 --poll 60001", "период опроса должен быть числом от 100 до 60000 мс: 60001"},
        {"read 7 0 --poll 1.5", "период опроса должен быть числом от 100 до 60000 мс: 1.5"},
        {"read 7 0 --count 5", "ключ --count допустим только вместе с --poll"},
        {"read 7 0 --poll 100 --count 0", "число опросов должно быть числом от 1 до 100000000: 0"},
        {"read 7 0 --function 6", "ключ --function допустим только для write"},
        {"read 7 0 --table", "не указано значение ключа --table"},
        {"write 7 0 1 --poll 100", "ключ --poll допустим только для read"},
        {"write 7 0 1 --format json",
         "ключ --format допустим только для scan, monitor, read и identify"},
        {"write 7 0 1 --table input",
         "таблица input только для чтения: записать можно в holding или coils"},
        {"write 7 0 1 --table discrete",
         "таблица discrete только для чтения: записать можно в holding или coils"},
        {"write 7 0 70000", "«70000» не помещается в u16 (0…65535)"},
        {"write 7 0 -1", "«-1» не помещается в u16 (0…65535)"},
        {"write 7 0 abc --type s32", "«abc» — не целое число"},
        {"write 7 0 1e39 --type f32", "«1e39» не помещается в f32 (по модулю 1e-45…3.4028235e+38)"},
        {"write 7 0 a b --type str", "тип str записывает один текст: возьмите его в кавычки"},
        {"write 7 0 2 --table coils", "значение coil должно быть 0 или 1: 2"},
        {"write 7 0 1 2 --function 6",
         "функция 6 записывает ровно один регистр, а записать нужно 2"},
        {"write 7 0 1.5 --type f32 --function 6",
         "функция 6 записывает ровно один регистр, а записать нужно 2"},
        {"write 7 0 1 1 --table coils --function 5",
         "функция 5 записывает ровно один бит, а записать нужно 2"},
        {"write 7 0 1 --function 5", "функция 5 записывает coils, а таблица — holding"},
        {"write 7 0 1 --table coils --function 16",
         "функция 16 записывает регистры, а таблица — coils"},
        {"write 7 0 1 --function 3", "функция записи должна быть 5, 6, 15 или 16: 3"},
        {"write 7 65535 1 2", "адреса 65535..65536 выходят за 65535"},
        {tooMany, "за один запрос записывается не более 123 регистров: 124"},
        {"scan 1 2 --table holding", "ключ --table допустим только для read и write"},
        {"reset 1 --poll 100", "ключ --poll допустим только для read"},
        {"reset 1 --function=6", "ключ --function допустим только для write"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCommandLine(Args(c.args));
        // A row that is accepted ends the whole test here, since std::get below would throw on it;
        // the expected error is printed to tell which row it was.
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
}

}  // namespace
