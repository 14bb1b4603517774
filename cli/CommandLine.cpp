#include "cli/CommandLine.h"

#include <optional>

namespace {

// Strict on purpose: "0", "256", "+5", "5x" and "" would otherwise turn
// into some other device's address.
std::optional<int> AddressArg(const std::string& text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > 255) return std::nullopt;
    return value;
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
};

}  // namespace

std::variant<CommandLine, std::string> ParseCommandLine(const std::vector<std::string>& args) {
    // A request for help wins over every error, wherever it stands before "--".
    for (const std::string& arg : args) {
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") return CommandLine{};
    }

    CommandLine line;
    std::vector<std::string> words;
    bool optionsEnded = false;
    std::optional<std::string> format;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!optionsEnded && (arg == "--format" || arg.rfind("--format=", 0) == 0)) {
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
    if (words.size() - 1 != entry->addresses) {
        return std::string("неверное число аргументов, ожидается: ") + entry->synopsis;
    }
    line.command = entry->command;
    int* targets[] = {&line.first, &line.second};
    for (size_t i = 0; i < entry->addresses; ++i) {
        const std::optional<int> address = AddressArg(words[i + 1]);
        if (!address) return "адрес должен быть числом от 1 до 255: " + words[i + 1];
        *targets[i] = *address;
    }
    if (format) {
        if (line.command != CommandLine::Command::Scan) {
            return std::string("ключ --format допустим только для scan");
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
    if (line.command == CommandLine::Command::Scan && line.first > line.second) {
        return "начальный адрес больше конечного: " + words[1] + " > " + words[2];
    }
    return line;
}

const char* UsageText() {
    return R"(Использование: mbtester-cli [ключи] КОМАНДА [АРГУМЕНТЫ]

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

Ключи:
  --format ФОРМАТ     вывод scan: text (списки, как в окне; по умолчанию),
                      csv или json (по строке на каждый опрошенный адрес;
                      описание полей в docs/cli.md)
  -y, --yes           не спрашивать "Вы уверены?" (change, correct, reset)
  -v, --verbose       выводить сообщения "Протокола событий" в stderr по мере
                      появления
  -h, --help          эта справка

Без --yes команды change, correct и reset спрашивают подтверждение в
терминале: y, yes, д или да означают "да", всё остальное и конец ввода - "нет".
Во время опроса на терминале stderr показывается ход работы.
Ctrl-C (или SIGTERM, или SIGHUP при обрыве сеанса SSH) действует как кнопка
"Остановить": текущий запрос завершается с "операция прервана", журнал
закрывается.

Код возврата:
  0  операция выполнена (опрос прошёл весь диапазон, запись подтверждена)
  1  операция не удалась: ошибка запроса (текст в stderr), опрос остановлен,
     порт не открылся, не принял настройки или отказал при обмене,
     подтверждение не дано, вывод не удалось записать
  2  ошибка в командной строке
)";
}
