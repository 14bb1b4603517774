#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "cli/StopSignal.h"
#include "operations/OperationSupport.h"
#include "operations/RegisterSession.h"

namespace {

// The longest time-out a search takes for one request, ms.
constexpr int32_t kMaxSearchTimeout = 10000;

// Strict on purpose, as the windows' lists: "0", "256", "+5", "5x" and ""
// would otherwise turn into some other device's address.
std::optional<int> AddressArg(const std::string& text) {
    const std::optional<uint8_t> address = ParseAddress(text);
    if (!address) return std::nullopt;
    return *address;
}

// A decimal number 1..`high` without sign or leading zero, as the addresses.
std::optional<int32_t> Decimal(const std::string& text, int32_t high) {
    if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > high) return std::nullopt;
    return value;
}

std::vector<std::string> ListItems(const std::string& list) {
    std::vector<std::string> items;
    std::string item;
    for (char c : list + ",") {
        if (c == ',') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string RateList() {
    std::string list;
    for (int32_t rate : kSearchRates) list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
}

// Puts the value of search option `name` into `options`. Returns the usage
// error, or nullopt when the value is good.
std::optional<std::string> SetSearchOption(LineSearchOptions& options, const std::string& name,
                                           const std::string& value) {
    if (name == "--timeout") {
        const std::optional<int32_t> ms = Decimal(value, kMaxSearchTimeout);
        if (!ms) {
            return "таймаут должен быть числом от 1 до " + std::to_string(kMaxSearchTimeout) +
                   " мс: " + value;
        }
        options.timeoutMs = *ms;
        return std::nullopt;
    }
    std::vector<int32_t> codes;
    for (const std::string& item : ListItems(value)) {
        std::optional<int32_t> code;
        std::string error;
        if (name == "--baud") {
            const std::optional<int32_t> rate = Decimal(item, 115200);
            if (rate &&
                std::find(kSearchRates.begin(), kSearchRates.end(), *rate) != kSearchRates.end()) {
                code = rate;
            }
            error = "скорость не из списка " + RateList() + ": ";
        } else if (name == "--parity") {
            const std::string word = Lower(item);
            if (word == "none" || word == "n") code = kParityNone;
            if (word == "even" || word == "e") code = kParityEven;
            if (word == "odd" || word == "o") code = kParityOdd;
            error = "чётность должна быть none, even или odd (N, E, O): ";
        } else {
            if (item == "1") code = kOneStopBit;
            if (item == "2") code = kTwoStopBits;
            error = "стоп-битов может быть 1 или 2: ";
        }
        if (!code) return error + item;
        if (std::find(codes.begin(), codes.end(), *code) == codes.end()) codes.push_back(*code);
    }
    if (name == "--baud") options.rates = codes;
    if (name == "--parity") options.parities = codes;
    if (name == "--stopbits") options.stopbits = codes;
    return std::nullopt;
}

constexpr const char* kValueOptions[] = {"--baud", "--parity", "--stopbits", "--timeout"};

// The value option `arg` names ("--baud" of "--baud" or "--baud=LIST"), or
// nullptr when it names none.
const char* ValueOption(const std::string& arg) {
    for (const char* name : kValueOptions) {
        const std::string option = name;
        if (arg == option || arg.rfind(option + "=", 0) == 0) return name;
    }
    return nullptr;
}

// The most polls --count takes (115 days at the shortest interval).
constexpr int32_t kMaxPolls = 100000000;

// The options of the register commands, each with a value.
constexpr const char* kRegisterOptions[] = {"--table", "--type",  "--order",
                                            "--poll",  "--count", "--function"};

// The register option `arg` names, as ValueOption does.
const char* RegisterOption(const std::string& arg) {
    for (const char* name : kRegisterOptions) {
        const std::string option = name;
        if (arg == option || arg.rfind(option + "=", 0) == 0) return name;
    }
    return nullptr;
}

// Whether `arg` reads as a negative number: a value to write, not an option.
bool NegativeNumber(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    if ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.') return true;
    const std::string word = Lower(arg.substr(1));
    return word == "inf" || word == "infinity" || word == "nan";
}

struct CommandSpec {
    const char* name;
    CommandLine::Command command;
    size_t least;  // arguments after the command
    size_t most;
    const char* synopsis;
};

constexpr size_t kAny = std::numeric_limits<size_t>::max();

constexpr CommandSpec kCommands[] = {
    {"scan", CommandLine::Command::Scan, 2, 2, "scan FROM TO"},
    {"change", CommandLine::Command::Change, 2, 2, "change CURRENT NEW"},
    {"correct", CommandLine::Command::Correct, 1, 1, "correct ADDRESS"},
    {"reset", CommandLine::Command::Reset, 1, 1, "reset ADDRESS"},
    {"settings", CommandLine::Command::Settings, 0, 0, "settings"},
    {"detect", CommandLine::Command::Detect, 0, 2, "detect [FROM TO]"},
    {"monitor", CommandLine::Command::Monitor, 0, 0, "monitor"},
    {"read", CommandLine::Command::Read, 2, 3, "read ADDRESS FIRST [COUNT]"},
    {"write", CommandLine::Command::Write, 3, kAny, "write ADDRESS FIRST VALUE..."},
    {"identify", CommandLine::Command::Identify, 1, 1, "identify ADDRESS"},
};

// A register's protocol address: decimal 0..65535 without sign or leading
// zero, or "0x" and one to four hex digits.
std::optional<uint16_t> RegisterAddressArg(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 6) return std::nullopt;
        unsigned value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const char c = text[i];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
            value = value * 16 + digit;
        }
        return static_cast<uint16_t>(value);
    }
    if (text == "0") return 0;
    const std::optional<int32_t> value = Decimal(text, 65535);
    if (!value) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

std::optional<RegisterTable> TableArg(const std::string& text) {
    const std::string word = Lower(text);
    if (word == "holding") return rtHolding;
    if (word == "input") return rtInput;
    if (word == "coils") return rtCoils;
    if (word == "discrete") return rtDiscrete;
    return std::nullopt;
}

// "адреса 65530..65537 выходят за 65535" when `count` items from `first`
// pass the last address.
std::optional<std::string> PastLastAddress(uint16_t first, size_t count) {
    const size_t last = first + count - 1;
    if (last <= 0xFFFF) return std::nullopt;
    return "адреса " + std::to_string(first) + ".." + std::to_string(last) + " выходят за 65535";
}

// The arguments and options of read (`words`: read ADDRESS FIRST [COUNT])
// and write (write ADDRESS FIRST VALUE...) into line.registers; the usage
// error, or nullopt.
std::optional<std::string> ParseRegisters(CommandLine& line, const std::vector<std::string>& words,
                                          const std::map<std::string, std::string>& options) {
    const bool write = line.command == CommandLine::Command::Write;
    RegisterArgs& r = line.registers;
    const auto option = [&options](const char* name) -> const std::string* {
        const auto it = options.find(name);
        return it == options.end() ? nullptr : &it->second;
    };

    if (const std::string* table = option("--table")) {
        const std::optional<RegisterTable> parsed = TableArg(*table);
        if (!parsed)
            return "неизвестная таблица: " + *table + " (holding, input, coils или discrete)";
        if (write && (*parsed == rtInput || *parsed == rtDiscrete)) {
            return "таблица " + *table + " только для чтения: записать можно в holding или coils";
        }
        r.table = *parsed;
    }
    const bool bits = IsBitTable(r.table);
    for (const char* name : {"--type", "--order"}) {
        if (bits && option(name) != nullptr) {
            return std::string("ключ ") + name +
                   " не применяется к coils и discrete: их значения 0 и 1";
        }
    }
    if (const std::string* type = option("--type")) {
        const std::optional<ValueType> parsed = ParseValueType(*type);
        if (!parsed) {
            return "неизвестный тип: " + *type +
                   " (u16, s16, hex, bin, u32, s32, f32, u64, f64, str)";
        }
        r.type = *parsed;
    }
    if (const std::string* order = option("--order")) {
        const std::optional<WordOrder> parsed = ParseWordOrder(*order);
        if (!parsed) return "неизвестный порядок слов: " + *order + " (ABCD, CDAB, BADC, DCBA)";
        r.order = *parsed;
    }
    const std::optional<uint16_t> first = RegisterAddressArg(words[2]);
    if (!first) {
        return "адрес регистра должен быть числом от 0 до 65535 (или от 0x0000 до 0xFFFF): " +
               words[2];
    }
    r.first = *first;
    const bool str = r.type == ValueType::vtStr;
    const char* typeName = ValueTypeName(r.type);

    if (!write) {
        if (option("--function") != nullptr) {
            return std::string("ключ --function допустим только для write");
        }
        if (words.size() > 3) {
            const std::optional<int32_t> count = Decimal(words[3], 65535);
            if (!count) return "количество должно быть числом от 1 до 65535: " + words[3];
            r.count = static_cast<uint16_t>(*count);
        }
        const size_t per = bits || str ? 1 : static_cast<size_t>(RegistersOf(r.type));
        const size_t registers = r.count * per;
        if (bits && registers > kMaxReadBits) {
            return "за один запрос читается не более " + std::to_string(kMaxReadBits) +
                   " битов: " + std::to_string(registers);
        }
        if (!bits && registers > kMaxReadRegisters) {
            std::string error = "за один запрос читается не более " +
                                std::to_string(kMaxReadRegisters) + " регистров: ";
            if (per > 1) error += std::to_string(r.count) + " × " + typeName + " = ";
            return error + std::to_string(registers);
        }
        if (std::optional<std::string> error = PastLastAddress(r.first, registers)) return error;
        r.registers = static_cast<uint16_t>(registers);
        if (const std::string* poll = option("--poll")) {
            const std::optional<int32_t> ms =
                Decimal(*poll, static_cast<int32_t>(kMaxPollInterval.count()));
            if (!ms || *ms < kMinPollInterval.count()) {
                return "период опроса должен быть числом от " +
                       std::to_string(kMinPollInterval.count()) + " до " +
                       std::to_string(kMaxPollInterval.count()) + " мс: " + *poll;
            }
            r.poll = std::chrono::milliseconds(*ms);
        }
        if (const std::string* polls = option("--count")) {
            if (!r.poll) return std::string("ключ --count допустим только вместе с --poll");
            const std::optional<int32_t> n = Decimal(*polls, kMaxPolls);
            if (!n) {
                return "число опросов должно быть числом от 1 до " + std::to_string(kMaxPolls) +
                       ": " + *polls;
            }
            r.polls = static_cast<uint64_t>(*n);
        }
        return std::nullopt;
    }

    for (const char* name : {"--poll", "--count"}) {
        if (option(name) != nullptr)
            return std::string("ключ ") + name + " допустим только для read";
    }
    r.texts.assign(words.begin() + 3, words.end());
    if (bits) {
        for (const std::string& text : r.texts) {
            if (text != "0" && text != "1") return "значение coil должно быть 0 или 1: " + text;
            r.values.push_back(text == "1" ? 1 : 0);
        }
    } else {
        if (str && r.texts.size() > 1) {
            return std::string("тип str записывает один текст: возьмите его в кавычки");
        }
        for (const std::string& text : r.texts) {
            const EncodedValue encoded = EncodeValue(r.type, r.order, text, kMaxWriteRegisters);
            if (!encoded.ok()) return encoded.error;
            r.values.insert(r.values.end(), encoded.registers.begin(), encoded.registers.end());
        }
    }
    const size_t count = r.values.size();
    const size_t limit = bits ? kMaxWriteCoils : kMaxWriteRegisters;
    if (count > limit) {
        return "за один запрос записывается не более " + std::to_string(limit) +
               (bits ? " битов: " : " регистров: ") + std::to_string(count);
    }
    if (std::optional<std::string> error = PastLastAddress(r.first, count)) return error;
    r.function = static_cast<uint8_t>(bits ? (count == 1 ? 5 : 15) : (count == 1 ? 6 : 16));
    if (const std::string* function = option("--function")) {
        const std::optional<int32_t> code = Decimal(*function, 16);
        if (!code || (*code != 5 && *code != 6 && *code != 15 && *code != 16)) {
            return "функция записи должна быть 5, 6, 15 или 16: " + *function;
        }
        const bool bitFunction = *code == 5 || *code == 15;
        if (bitFunction != bits) {
            return "функция " + *function +
                   (bitFunction ? " записывает coils" : " записывает регистры") + ", а таблица — " +
                   RegisterTableName(r.table);
        }
        if ((*code == 5 || *code == 6) && count != 1) {
            return "функция " + *function + " записывает ровно " +
                   (bits ? "один бит" : "один регистр") + ", а записать нужно " +
                   std::to_string(count);
        }
        r.function = static_cast<uint8_t>(*code);
    }
    return std::nullopt;
}

// Seconds as "10" or "2.5": digits, at most one point, more than zero, at
// most 30 days; whole milliseconds.
std::optional<std::chrono::milliseconds> DurationArg(const std::string& text) {
    constexpr int64_t kMaxMs = 30LL * 24 * 3600 * 1000;
    int64_t ms = 0;
    int64_t scale = 1000;  // of the next digit, in ms
    bool point = false;
    bool digits = false;
    for (char c : text) {
        if (c == '.' && !point) {
            point = true;
        } else if (c >= '0' && c <= '9') {
            digits = true;
            if (!point) {
                ms = ms * 10 + (c - '0') * 1000;
                if (ms > kMaxMs) return std::nullopt;
            } else {
                scale /= 10;
                ms += (c - '0') * scale;
            }
        } else {
            return std::nullopt;
        }
    }
    if (!digits || ms <= 0 || ms > kMaxMs) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

}  // namespace

std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& args) {
    // A request for help wins over every error, wherever it stands before "--".
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") return CommandLine{};
    }

    CommandLine line;
    std::vector<std::string> words;
    std::string searchOption;  // the first option only a search takes
    bool optionsEnded = false;
    std::optional<std::string> format;
    std::optional<std::string> duration;
    std::map<std::string, std::string> registerOptions;
    std::string registerOption;  // the first register option given
    std::string negativeWord;    // the first argument that reads as a negative number
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const char* valueOption = optionsEnded ? nullptr : ValueOption(arg);
        const char* registerName = optionsEnded ? nullptr : RegisterOption(arg);
        if (!optionsEnded && (arg == "--duration" || arg.rfind("--duration=", 0) == 0)) {
            if (arg == "--duration") {
                if (i + 1 == args.size()) return std::string("ключ --duration требует значения");
                duration = args[++i];
            } else {
                duration = arg.substr(std::string("--duration=").size());
            }
        } else if (!optionsEnded && (arg == "--format" || arg.rfind("--format=", 0) == 0)) {
            if (arg == "--format") {
                if (i + 1 == args.size()) return std::string("ключ --format требует значения");
                format = args[++i];
            } else {
                format = arg.substr(std::string("--format=").size());
            }
        } else if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "-y" || arg == "--yes")) {
            line.assumeYes = true;
        } else if (!optionsEnded && (arg == "-v" || arg == "--verbose")) {
            line.verbose = true;
        } else if (!optionsEnded && (arg == "--first" || arg == "--apply")) {
            (arg == "--first" ? line.search.stopAtFirstFind : line.apply) = true;
            if (searchOption.empty()) searchOption = arg;
        } else if (valueOption != nullptr) {
            std::string value;
            if (arg.size() > std::string(valueOption).size()) {
                value = arg.substr(std::string(valueOption).size() + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return std::string("не указано значение ключа ") + valueOption;
            }
            if (std::optional<std::string> error = SetSearchOption(line.search, valueOption, value))
                return *error;
            if (searchOption.empty()) searchOption = valueOption;
        } else if (registerName != nullptr) {
            const std::string name = registerName;
            if (arg.size() > name.size()) {
                registerOptions[name] = arg.substr(name.size() + 1);
            } else if (i + 1 < args.size()) {
                registerOptions[name] = args[++i];
            } else {
                return "не указано значение ключа " + name;
            }
            if (registerOption.empty()) registerOption = name;
        } else if (!optionsEnded && NegativeNumber(arg)) {
            // A value of write; any other command refuses it as an option.
            words.push_back(arg);
            if (negativeWord.empty()) negativeWord = arg;
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return "неизвестный ключ: " + arg;
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return std::string("не указана команда");
    if (!negativeWord.empty() && words[0] != "write") return "неизвестный ключ: " + negativeWord;

    const CommandSpec* entry = nullptr;
    for (const CommandSpec& candidate : kCommands) {
        if (words[0] == candidate.name) entry = &candidate;
    }
    if (entry == nullptr) return "неизвестная команда: " + words[0];
    const bool detect = entry->command == CommandLine::Command::Detect;
    const bool registers = entry->command == CommandLine::Command::Read ||
                           entry->command == CommandLine::Command::Write;
    const size_t given = words.size() - 1;
    // A search's range may be left out altogether, but not half of it.
    if (given < entry->least || given > entry->most || (detect && given == 1)) {
        return std::string("неверное число аргументов, ожидается: ") + entry->synopsis;
    }
    if (!detect && !searchOption.empty()) {
        return "ключ " + searchOption + " относится только к команде detect";
    }
    if (!registers && !registerOption.empty()) {
        const bool readOnly = registerOption == "--poll" || registerOption == "--count";
        return "ключ " + registerOption + " допустим только для " +
               (readOnly                         ? "read"
                : registerOption == "--function" ? "write"
                                                 : "read и write");
    }
    line.command = entry->command;
    int* targets[] = {&line.first, &line.second};
    // The register commands' only slave address is their first argument.
    const size_t addresses = registers ? 1 : given;
    for (size_t i = 0; i < addresses; ++i) {
        const std::optional<int> address = AddressArg(words[i + 1]);
        if (!address) return "адрес должен быть числом от 1 до 255: " + words[i + 1];
        *targets[i] = *address;
    }
    if (registers) {
        if (std::optional<std::string> error = ParseRegisters(line, words, registerOptions))
            return *error;
    }
    const bool monitor = line.command == CommandLine::Command::Monitor;
    if (duration) {
        if (!monitor) return std::string("ключ --duration допустим только для monitor");
        line.duration = DurationArg(*duration);
        if (!line.duration) {
            return "длительность должна быть числом секунд больше 0 (не более 30 суток): " +
                   *duration;
        }
    }
    if (format) {
        const bool identify = line.command == CommandLine::Command::Identify;
        if (line.command != CommandLine::Command::Scan && !monitor &&
            line.command != CommandLine::Command::Read && !identify) {
            return std::string("ключ --format допустим только для scan, monitor, read и identify");
        }
        if ((monitor || identify) && *format == "csv") {
            return std::string("формат csv не подходит для ") + (monitor ? "monitor" : "identify") +
                   " (text или json)";
        }
        if (*format == "text") {
            line.format = CommandLine::Format::Text;
        } else if (*format == "csv") {
            line.format = CommandLine::Format::Csv;
        } else if (*format == "json") {
            line.format = CommandLine::Format::Json;
        } else {
            return "неизвестный формат: " + *format + " (text, csv или json)";
        }
    }
    if ((line.command == CommandLine::Command::Scan || detect) && given == 2 &&
        line.first > line.second) {
        return "начальный адрес больше конечного: " + words[1] + " > " + words[2];
    }
    if (detect && given == 2) {
        line.rangeGiven = true;
        line.search.first = line.first;
        line.search.last = line.second;
    }
    return line;
}

std::string UsageText() {
    return std::string(R"(Использование: mbtester-cli [ключи] КОМАНДА [АРГУМЕНТЫ]

Тест Modbus устройств из командной строки. Работает в текущем каталоге с тем же
settings.ini и теми же журналами Log_ГГГГ-ММ-ДД.txt, что и окно mbtester.

Команды:
  scan FROM TO        опрос адресов FROM..TO (1..255, FROM <= TO); печатает
                      списки "Процесс сканирования", "Успешный поиск",
                      "Странное поведение", "Требуется коррекция", найденные
                      номера, адреса для коррекции и "Протокол событий";
                      сохраняет диапазон в settings.ini ([scan] start, end)
  change CURRENT NEW  записать номер NEW устройству с адресом CURRENT
                      (в регистр register из settings.ini)
  correct ADDRESS     записать нули в регистры 1150..1160 устройства ADDRESS
  reset ADDRESS       фабричный сброс: 0xFFFF в регистры register и register+1
  settings            показать настройки связи, параметры линии и устройство порта
  detect [FROM TO]    поиск настроек линии: перебирает скорости, чётность и
                      стоп-биты и опрашивает адреса FROM..TO запросом номера;
                      без FROM TO - диапазон опроса из settings.ini ([scan]
                      start, end), если его нет - 1..247. Сначала текущие
                      настройки, затем самые распространённые (9600 8N1,
                      19200 8N1, 9600 8E1, 115200 8N1, ...), затем остальные.
                      Печатает строку на каждую комбинацию и итог
  monitor             слушать линию, ничего не передавая: каждый кадр с временем,
                      паузой перед ним, ролью (запрос или ответ), разбором
                      функций 3 и 16, исключений и проверкой CRC; в конце итог.
                      Кадры разделяются паузой t3.5 (или t35 из settings.ini)
  read ADDRESS FIRST [COUNT]
                      прочитать COUNT значений (по умолчанию одно) устройства
                      ADDRESS с адреса FIRST: строка на значение - адрес,
                      регистры в hex, значение; с --poll - опрос с временем
                      каждого чтения и итогом в конце
  write ADDRESS FIRST VALUE...
                      записать значения с адреса FIRST и прочитать их обратно:
                      "записано и прочитано: ..." или "устройство вернуло
                      другое значение: ..."
  identify ADDRESS    кто это устройство: функция 43/14 (производитель, код
                      изделия, версия и, если есть, остальные объекты), без
                      неё - функция 17 (идентификатор, индикатор работы,
                      дополнительные данные); "функция не поддерживается",
                      если нет ни той, ни другой

Ключи:
  --format ФОРМАТ     вывод scan: text (списки, как в окне; по умолчанию),
                      csv или json (по строке на каждый опрошенный адрес;
                      описание полей в docs/cli.md); вывод monitor: text
                      (по умолчанию) или json (объект JSON на строку);
                      вывод read: text (по умолчанию), csv или json (объект
                      JSON на чтение, последний - итог); вывод identify:
                      text (по умолчанию) или json (один объект JSON)
  --duration СЕКУНДЫ  monitor: сколько слушать (например 60 или 2.5); без
                      ключа - до Ctrl-C
  -y, --yes           не спрашивать "Вы уверены?" (change, correct, reset,
                      write)
  -v, --verbose       выводить сообщения "Протокола событий" в stderr по мере
                      появления
  -h, --help          эта справка

Ключи команды detect (СПИСОК - значения через запятую):
  --baud СПИСОК       скорости из 1200, 2400, 4800, 9600, 19200, 38400, 57600,
                      115200 (по умолчанию все)
  --parity СПИСОК     чётность: none, even, odd или N, E, O (по умолчанию все)
  --stopbits СПИСОК   стоп-биты: 1, 2 (по умолчанию оба)
  --timeout MS        таймаут одного запроса, 1..10000 мс (по умолчанию 100)
  --first             остановиться на первой комбинации, при которой ответило
                      устройство
  --apply             записать найденную (первую) комбинацию в settings.ini
                      (baudrate, parity, stopbit)

Команды read и write:
  FIRST               адрес первого регистра или бита так, как он идёт в
                      запросе: с нуля, 0..65535 или 0x0000..0xFFFF. В
                      нумерации с единицы регистр 40001 (holding) или 30001
                      (input) - это FIRST 0, регистр 40101 - FIRST 100
  COUNT               read: число значений типа (str: число регистров текста,
                      coils и discrete: число битов); за один запрос - не
                      более 125 регистров или 2000 битов
  VALUE               write: значения типа (числа, 0x..., для str - один
                      текст); для coils - 0 или 1
  --table ТАБЛИЦА     holding (по умолчанию), input, coils или discrete;
                      write - только holding или coils
  --type ТИП          u16 (по умолчанию), s16, hex, bin, u32, s32, f32 (2
                      регистра), u64, f64 (4 регистра), str (текст); не для
                      coils и discrete: их значения 0 и 1
  --order ПОРЯДОК     порядок байтов в значении: ABCD (по умолчанию, как в
                      кадре), CDAB, BADC или DCBA
  --poll MS           read: опрашивать каждые MS мс (100..60000) до Ctrl-C
  --count N           read --poll: остановиться после N опросов
  --function F        write: функция 5, 6, 15 или 16; по умолчанию один
                      регистр пишется функцией 6, несколько - 16, один бит -
                      5, несколько - 15

Без --yes команды change, correct, reset и write спрашивают подтверждение в
терминале: y, yes, д или да означают "да", всё остальное и конец ввода - "нет".
Во время опроса и поиска на терминале stderr показывается ход работы.
)") + StopSignal::StopKeysText() +
           R"( действует как кнопка
"Остановить": текущий запрос завершается с "операция прервана", журнал
закрывается.

Код возврата:
  0  операция выполнена (опрос прошёл весь диапазон, запись подтверждена,
     поиск настроек нашёл устройство, monitor завершён по времени или Ctrl-C,
     все запросы read и write выполнены, в том числе опрос read --poll,
     остановленный Ctrl-C; identify получил ответ функции 43/14 или 17)
  1  операция не удалась: ошибка запроса (текст в stderr), опрос или поиск
     остановлен, поиск ничего не нашёл, порт не открылся, не принял
     настройки или отказал при обмене (monitor: и во время прослушивания),
     хотя бы один запрос read или write не выполнен, после write устройство
     вернуло другое значение, подтверждение не дано, identify: функций
     нет или запрос не удался, вывод не удалось записать
  2  ошибка в командной строке
)";
}
