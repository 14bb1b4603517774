#include "cli/CommandLine.h"
#include "cli/StopSignal.h"
#include "operations/RegisterSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace {

using Command = CommandLine::Command;

struct Accepted {
    std::vector<std::string> args;
    Command command;
    int first, second;
    bool yes, verbose;
};

TEST(CommandLine, AcceptsEveryCommandWithOptionsAnywhere) {
    const Accepted cases[] = {
        {{"scan", "1", "255"}, Command::Scan, 1, 255, false, false},
        {{"scan", "7", "7"}, Command::Scan, 7, 7, false, false},
        {{"-y", "change", "5", "7"}, Command::Change, 5, 7, true, false},
        {{"change", "255", "255", "--yes", "-v"}, Command::Change, 255, 255, true, true},
        {{"correct", "--verbose", "12"}, Command::Correct, 12, 0, false, true},
        {{"reset", "1"}, Command::Reset, 1, 0, false, false},
        {{"settings"}, Command::Settings, 0, 0, false, false},
        {{"identify", "-v", "247"}, Command::Identify, 247, 0, false, true},
        {{"scan", "1", "2", "--help"}, Command::Help, 0, 0, false, false},
        {{"-h"}, Command::Help, 0, 0, false, false},
        {{"--bogus", "-h"}, Command::Help, 0, 0, false, false},
        {{"reset", "0", "--help"}, Command::Help, 0, 0, false, false},
    };
    for (const Accepted& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << c.args[0];
        const CommandLine& line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.command, c.command) << c.args[0];
        if (c.command == Command::Help) continue;
        EXPECT_EQ(line.first, c.first) << c.args[0];
        EXPECT_EQ(line.second, c.second) << c.args[0];
        EXPECT_EQ(line.assumeYes, c.yes) << c.args[0];
        EXPECT_EQ(line.verbose, c.verbose) << c.args[0];
    }
}

struct Rejected {
    std::vector<std::string> args;
    const char* error;
};

// Every address that is not 1..255 in plain decimal must be refused before
// anything is sent: 0 is the broadcast address, the rest name no device.
TEST(CommandLine, RefusesWhatCouldReachTheWrongDevice) {
    const Rejected cases[] = {
        {{}, "не указана команда"},
        {{"-y"}, "не указана команда"},
        {{"probe", "1"}, "неизвестная команда: probe"},
        {{"--force", "reset", "1"}, "неизвестный ключ: --force"},
        {{"reset", "0"}, "адрес должен быть числом от 1 до 255: 0"},
        {{"reset", "256"}, "адрес должен быть числом от 1 до 255: 256"},
        {{"reset", "-5"}, "неизвестный ключ: -5"},
        {{"reset", "+5"}, "адрес должен быть числом от 1 до 255: +5"},
        {{"reset", "5x"}, "адрес должен быть числом от 1 до 255: 5x"},
        {{"reset", "0005"}, "адрес должен быть числом от 1 до 255: 0005"},
        {{"reset", ""}, "адрес должен быть числом от 1 до 255: "},
        {{"change", "5", "0"}, "адрес должен быть числом от 1 до 255: 0"},
        {{"change", "5"}, "неверное число аргументов, ожидается: change CURRENT NEW"},
        {{"reset", "1", "2"}, "неверное число аргументов, ожидается: reset ADDRESS"},
        {{"settings", "1"}, "неверное число аргументов, ожидается: settings"},
        {{"scan", "10", "9"}, "начальный адрес больше конечного: 10 > 9"},
        {{"scan", "1", "2", "--format", "xml"}, "неизвестный формат: xml (text, csv или json)"},
        {{"scan", "1", "2", "--format"}, "ключ --format требует значения"},
        {{"reset", "1", "--format=csv"},
         "ключ --format допустим только для scan, monitor, read и identify"},
        {{"monitor", "--format", "csv"}, "формат csv не подходит для monitor (text или json)"},
        {{"identify", "1", "--format", "csv"},
         "формат csv не подходит для identify (text или json)"},
        {{"identify", "0"}, "адрес должен быть числом от 1 до 255: 0"},
        {{"identify"}, "неверное число аргументов, ожидается: identify ADDRESS"},
        {{"identify", "1", "2"}, "неверное число аргументов, ожидается: identify ADDRESS"},
        {{"identify", "1", "--table", "input"}, "ключ --table допустим только для read и write"},
        {{"monitor", "3"}, "неверное число аргументов, ожидается: monitor"},
        {{"scan", "1", "2", "--duration", "5"}, "ключ --duration допустим только для monitor"},
        {{"monitor", "--duration"}, "ключ --duration требует значения"},
        {{"reset", "--", "-h"}, "адрес должен быть числом от 1 до 255: -h"},
    };
    for (const Rejected& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
}

TEST(CommandLine, ScanTakesAnOutputFormatEitherWay) {
    const struct {
        std::vector<std::string> args;
        CommandLine::Format format;
    } cases[] = {
        {{"scan", "1", "2"}, CommandLine::Format::Text},
        {{"scan", "1", "2", "--format", "csv"}, CommandLine::Format::Csv},
        {{"--format=json", "scan", "1", "2"}, CommandLine::Format::Json},
        {{"scan", "--format", "text", "1", "2"}, CommandLine::Format::Text},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << c.args.size();
        EXPECT_EQ(std::get<CommandLine>(parsed).format, c.format) << c.args.size();
        EXPECT_EQ(std::get<CommandLine>(parsed).first, 1);
    }
}

TEST(CommandLine, MonitorTakesADurationInSecondsAndTextOrJson) {
    using std::chrono::milliseconds;
    const struct {
        std::vector<std::string> args;
        std::optional<milliseconds> duration;
        CommandLine::Format format;
    } accepted[] = {
        {{"monitor"}, std::nullopt, CommandLine::Format::Text},
        {{"monitor", "--duration", "60"}, milliseconds(60000), CommandLine::Format::Text},
        {{"--duration=2.5", "monitor", "--format", "json"},
         milliseconds(2500),
         CommandLine::Format::Json},
        {{"monitor", "--duration", ".25"}, milliseconds(250), CommandLine::Format::Text},
        {{"monitor", "--duration", "0.0015"}, milliseconds(1), CommandLine::Format::Text},
        {{"monitor", "--duration", "2592000"}, milliseconds(2592000000), CommandLine::Format::Text},
    };
    for (const auto& c : accepted) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << c.args.back();
        const CommandLine& line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.command, Command::Monitor);
        EXPECT_EQ(line.duration, c.duration) << c.args.back();
        EXPECT_EQ(line.format, c.format) << c.args.back();
    }
    // Nothing that is not a positive number of seconds up to 30 days.
    for (const char* bad : {"0", "0.0004", "", "-1", "1e3", "1.2.3", "5s", ".", "2592000.001",
                            "99999999999999999999"}) {
        const auto parsed = ParseCommandLine({"monitor", "--duration", bad});
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << bad;
        EXPECT_EQ(std::get<std::string>(parsed),
                  std::string("длительность должна быть числом секунд больше 0 (не более 30 "
                              "суток): ") +
                      bad);
    }
}

// detect: its range or none, and the options only it takes, in either form.
TEST(CommandLine, DetectTakesARangeOrNoneAndItsOwnOptions) {
    struct Case {
        std::vector<std::string> args;
        bool rangeGiven;
        int first, last;
        std::vector<int32_t> rates, parities, stopbits;
        int32_t timeoutMs;
        bool firstFind, apply;
    };
    const std::vector<int32_t> allRates(kSearchRates.begin(), kSearchRates.end());
    const Case cases[] = {
        {{"detect"}, false, 1, 247, allRates, {0, 2, 1}, {0, 2}, 100, false, false},
        {{"detect", "5", "20", "--baud", "19200,9600", "--parity=E,none", "--stopbits", "2",
          "--timeout", "50", "--first", "--apply"},
         true,
         5,
         20,
         {19200, 9600},
         {2, 0},
         {2},
         50,
         true,
         true},
        {{"--first", "detect", "--parity", "odd,O,o", "--stopbits=2,1"},
         false,
         1,
         247,
         allRates,
         {1},
         {2, 0},
         100,
         true,
         false},
        {{"detect", "--baud=115200", "7", "7", "--timeout=10000"},
         true,
         7,
         7,
         {115200},
         {0, 2, 1},
         {0, 2},
         10000,
         false,
         false},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<std::string>(parsed);
        const CommandLine& line = std::get<CommandLine>(parsed);
        EXPECT_EQ(line.command, Command::Detect);
        EXPECT_EQ(line.rangeGiven, c.rangeGiven);
        EXPECT_EQ(line.search.first, c.first);
        EXPECT_EQ(line.search.last, c.last);
        EXPECT_EQ(line.search.rates, c.rates);
        EXPECT_EQ(line.search.parities, c.parities);
        EXPECT_EQ(line.search.stopbits, c.stopbits);
        EXPECT_EQ(line.search.timeoutMs, c.timeoutMs);
        EXPECT_EQ(line.search.stopAtFirstFind, c.firstFind);
        EXPECT_EQ(line.apply, c.apply);
    }
}

TEST(CommandLine, DetectRefusesWhatItCannotSearch) {
    const std::string rates =
        "скорость не из списка 1200, 2400, 4800, 9600, 19200, 38400, "
        "57600, 115200: ";
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"detect", "5"}, "неверное число аргументов, ожидается: detect [FROM TO]"},
        {{"detect", "1", "2", "3"}, "неверное число аргументов, ожидается: detect [FROM TO]"},
        {{"detect", "9", "3"}, "начальный адрес больше конечного: 9 > 3"},
        {{"detect", "0", "3"}, "адрес должен быть числом от 1 до 255: 0"},
        {{"detect", "--baud", "7200"}, rates + "7200"},
        {{"detect", "--baud=9600,"}, rates},
        {{"detect", "--baud", "09600"}, rates + "09600"},
        {{"detect", "--parity", "mark"}, "чётность должна быть none, even или odd (N, E, O): mark"},
        {{"detect", "--stopbits", "1.5"}, "стоп-битов может быть 1 или 2: 1.5"},
        {{"detect", "--timeout", "0"}, "таймаут должен быть числом от 1 до 10000 мс: 0"},
        {{"detect", "--timeout=10001"}, "таймаут должен быть числом от 1 до 10000 мс: 10001"},
        {{"detect", "--timeout"}, "не указано значение ключа --timeout"},
        {{"scan", "1", "2", "--first"}, "ключ --first относится только к команде detect"},
        {{"--baud=9600", "reset", "1"}, "ключ --baud относится только к команде detect"},
        {{"detect", "--", "--apply"}, "неверное число аргументов, ожидается: detect [FROM TO]"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParseCommandLine(c.args);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
}

// The table, type and order of a register command line: "holding f32 CDAB".
std::string BlockKind(const RegisterArgs& r) {
    return std::string(RegisterTableName(r.table)) + " " + ValueTypeName(r.type) + " " +
           WordOrderName(r.order);
}

// A command line written as one text, its arguments separated by blanks.
std::vector<std::string> Args(const std::string& text) {
    std::vector<std::string> args;
    std::istringstream words(text);
    for (std::string word; words >> word;) args.push_back(word);
    return args;
}

// read: the block one request reads, the poll and the format.
TEST(CommandLine, ReadTakesItsBlockPollAndFormat) {
    using F = CommandLine::Format;
    struct Case {
        const char* args;
        const char* kind;
        uint16_t first, count, registers;
        int pollMs;      // 0: no poll
        uint64_t polls;  // 0: until Ctrl-C
        F format;
    };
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
        const auto parsed = ParseCommandLine(Args(c.args));
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << c.args << ": " << std::get<std::string>(parsed);
        const CommandLine& line = std::get<CommandLine>(parsed);
        const RegisterArgs& r = line.registers;
        EXPECT_EQ(line.command, Command::Read) << c.args;
        EXPECT_EQ(BlockKind(r), c.kind) << c.args;
        EXPECT_EQ(r.first, c.first) << c.args;
        EXPECT_EQ(r.count, c.count) << c.args;
        EXPECT_EQ(r.registers, c.registers) << c.args;
        EXPECT_EQ(r.poll.value_or(std::chrono::milliseconds(0)).count(), c.pollMs) << c.args;
        EXPECT_EQ(r.polls.value_or(0), c.polls) << c.args;
        EXPECT_EQ(line.format, c.format) << c.args;
    }
}

// write: the registers (or bits) its values make and the function that
// writes them: one register goes with 06, more with 16; one bit with 05,
// more with 15, unless --function says otherwise.
TEST(CommandLine, WriteEncodesItsValuesAndChoosesItsFunction) {
    struct Case {
        const char* args;
        int address;
        const char* kind;
        uint16_t first;
        uint8_t function;
        std::vector<uint16_t> values;
    };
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
        const auto parsed = ParseCommandLine(Args(c.args));
        ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed))
            << c.args << ": " << std::get<std::string>(parsed);
        const CommandLine& line = std::get<CommandLine>(parsed);
        const RegisterArgs& r = line.registers;
        EXPECT_EQ(line.command, Command::Write) << c.args;
        EXPECT_EQ(line.first, c.address) << c.args;
        EXPECT_EQ(BlockKind(r), c.kind) << c.args;
        EXPECT_EQ(r.first, c.first) << c.args;
        EXPECT_EQ(r.function, c.function) << c.args;
        EXPECT_EQ(r.values, c.values) << c.args;
    }
}

TEST(CommandLine, RegisterCommandsRefuseWhatOneRequestCannotDo) {
    const std::string notFirst =
        "адрес регистра должен быть числом от 0 до 65535 (или от 0x0000 до 0xFFFF): ";
    const std::string onlyBits = " не применяется к coils и discrete: их значения 0 и 1";
    std::string tooMany = "write 7 0";
    for (int i = 0; i < 124; ++i) tooMany += " 1";
    struct Case {
        std::string args;
        std::string error;
    };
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
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.error;
        EXPECT_EQ(std::get<std::string>(parsed), c.error);
    }
}

TEST(CommandLine, DoubleDashEndsOptions) {
    const auto parsed = ParseCommandLine({"reset", "--", "-5"});
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_EQ(std::get<std::string>(parsed), "адрес должен быть числом от 1 до 255: -5");
}

}  // namespace

// The help names the ways to stop that this system has: signals on POSIX,
// the console's keys and its close box on Windows.
TEST(CommandLine, HelpNamesThisSystemsWaysToStop) {
    const std::string usage = UsageText();
    EXPECT_NE(usage.find(std::string("\n") + StopSignal::StopKeysText() +
                         " действует как кнопка\n\"Остановить\""),
              std::string::npos)
        << usage;
    // Which ways: CommandLineTest_posix.cpp, CommandLineTest_win.cpp.
}
