#include "cli/CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "cli/StopSignal.h"
#include "operations/OperationSupport.h"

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

struct CommandSpec {
    const char* name;
    CommandLine::Command command;
    size_t addresses;
    const char* synopsis;
};

constexpr CommandSpec kCommands[] = {
    {"scan", CommandLine::Command::Scan, 2, "scan FROM TO"},
    {"change", CommandLine::Command::Change, 2, "change CURRENT NEW"},
    {"correct", CommandLine::Command::Correct, 1, "correct ADDRESS"},
    {"reset", CommandLine::Command::Reset, 1, "reset ADDRESS"},
    {"settings", CommandLine::Command::Settings, 0, "settings"},
    {"detect", CommandLine::Command::Detect, 2, "detect [FROM TO]"},
    {"monitor", CommandLine::Command::Monitor, 0, "monitor"},
};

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
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const char* valueOption = optionsEnded ? nullptr : ValueOption(arg);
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
        } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return "неизвестный ключ: " + arg;
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return std::string("не указана команда");

    const CommandSpec* entry = nullptr;
    for (const CommandSpec& candidate : kCommands) {
        if (words[0] == candidate.name) entry = &candidate;
    }
    if (entry == nullptr) return "неизвестная команда: " + words[0];
    const bool detect = entry->command == CommandLine::Command::Detect;
    const size_t given = words.size() - 1;
    // A search's range may be left out altogether.
    if (given != entry->addresses && !(detect && given == 0)) {
        return std::string("неверное число аргументов, ожидается: ") + entry->synopsis;
    }
    if (!detect && !searchOption.empty()) {
        return "ключ " + searchOption + " относится только к команде detect";
    }
    line.command = entry->command;
    int* targets[] = {&line.first, &line.second};
    for (size_t i = 0; i < given; ++i) {
        const std::optional<int> address = AddressArg(words[i + 1]);
        if (!address) return "адрес должен быть числом от 1 до 255: " + words[i + 1];
        *targets[i] = *address;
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
        if (line.command != CommandLine::Command::Scan && !monitor) {
            return std::string("ключ --format допустим только для scan и monitor");
        }
        if (monitor && *format == "csv") {
            return std::string("формат csv не подходит для monitor (text или json)");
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

Ключи:
  --format ФОРМАТ     вывод scan: text (списки, как в окне; по умолчанию),
                      csv или json (по строке на каждый опрошенный адрес;
                      описание полей в docs/cli.md); вывод monitor: text
                      (по умолчанию) или json (объект JSON на строку)
  --duration СЕКУНДЫ  monitor: сколько слушать (например 60 или 2.5); без
                      ключа - до Ctrl-C
  -y, --yes           не спрашивать "Вы уверены?" (change, correct, reset)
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

Без --yes команды change, correct и reset спрашивают подтверждение в
терминале: y, yes, д или да означают "да", всё остальное и конец ввода - "нет".
Во время опроса и поиска на терминале stderr показывается ход работы.
)") + StopSignal::StopKeysText() +
           R"( действует как кнопка
"Остановить": текущий запрос завершается с "операция прервана", журнал
закрывается.

Код возврата:
  0  операция выполнена (опрос прошёл весь диапазон, запись подтверждена,
     поиск настроек нашёл устройство, monitor завершён по времени или Ctrl-C)
  1  операция не удалась: ошибка запроса (текст в stderr), опрос или поиск
     остановлен, поиск ничего не нашёл, порт не открылся, не принял
     настройки или отказал при обмене (monitor: и во время прослушивания),
     подтверждение не дано, вывод не удалось записать
  2  ошибка в командной строке
)";
}
