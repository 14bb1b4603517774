/*
 * Turns the words and options of a read or write command into the checked RegisterArgs of a
 * CommandLine, or into one usage error. ParseRegisters stops at the first failure and checks in a
 * fixed order, because later checks lean on earlier results: the table decides whether the values
 * are bits, the type how many registers a value takes, and both how far the addresses reach. Read
 * and write part after the first address. The parsing helpers return nullopt for text they refuse,
 * while PastLastAddress returns it when the range fits.
 */
#include "cli/RegisterArguments.h"

#include <cstdint>
#include <string>

#include "cli/ArgumentText.h"
#include "operations/RegisterSession.h"
#include "operations/RegisterWrite.h"

namespace {

// The most polls --count takes (115 days at the shortest interval).
constexpr int32_t kMaxPolls = 100000000;

// A register's protocol address: decimal 0..65535 without sign or leading
// zero, or "0x" and one to four hex digits.
std::optional<uint16_t> RegisterAddressArg(const std::string& text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Two characters of prefix and at most four digits keep the value within 0xFFFF, so the
        // cast at the end loses nothing.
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
            // "0x1F" gives 1, then 1 * 16 + 15 = 31.
            value = value * 16 + digit;
        }
        return static_cast<uint16_t>(value);
    }
    // Zero is answered before DecimalArg, whose other callers here name ranges that start above 0.
    if (text == "0") return 0;
    const std::optional<int32_t> value = DecimalArg(text, 65535);
    if (!value) return std::nullopt;
    return static_cast<uint16_t>(*value);
}

std::optional<RegisterTable> TableArg(const std::string& text) {
    const std::string word = LowerArg(text);
    if (word == "holding") return rtHolding;
    if (word == "input") return rtInput;
    if (word == "coils") return rtCoils;
    if (word == "discrete") return rtDiscrete;
    return std::nullopt;
}

// "адреса 65530..65537 выходят за 65535" when `count` items from `first`
// pass the last address.
std::optional<std::string> PastLastAddress(uint16_t first, size_t count) {
    // The sum is made in size_t, so it does not wrap at 16 bits: 8 items from 65530 end at 65530 +
    // 8 - 1 = 65537, which is refused. `count` must be at least 1, as 0 items from address 0 would
    // wrap to a huge number.
    const size_t last = first + count - 1;
    if (last <= 0xFFFF) return std::nullopt;
    return "адреса " + std::to_string(first) + ".." + std::to_string(last) + " выходят за 65535";
}

}  // namespace

// A name other than --poll, --count and --function falls to "read и write", so an option added for
// one command alone needs a branch here.
std::string RegisterOptionElsewhere(const std::string& name) {
    const bool readOnly = name == "--poll" || name == "--count";
    return "ключ " + name + " допустим только для " +
           (readOnly               ? "read"
            : name == "--function" ? "write"
                                   : "read и write");
}

// Only the first character after the minus is looked at for digits, so "-5x" counts as a number
// too and is left for the value's own parser to judge. A lone "-" does not count.
bool NegativeNumber(const std::string& arg) {
    if (arg.size() < 2 || arg[0] != '-') return false;
    if ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.') return true;
    const std::string word = LowerArg(arg.substr(1));
    return word == "inf" || word == "infinity" || word == "nan";
}

// Reads words[2] without a check of its own, so `words` must hold at least three items. Options
// that are not given leave the defaults of line.registers in place.
std::optional<std::string> ParseRegisters(CommandLine& line, const std::vector<std::string>& words,
                                          const std::map<std::string, std::string>& options) {
    const bool write = line.command == CommandLine::Command::Write;
    RegisterArgs& r = line.registers;
    // The pointer leads into `options` itself. An option given with an empty value is still found,
    // and its parser then judges the empty text.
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
    // Taken after --table has been applied, because the checks of type, count, values and function
    // below all depend on it.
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
        if (option("--function") != nullptr) return RegisterOptionElsewhere("--function");
        if (words.size() > 3) {
            const std::optional<int32_t> count = DecimalArg(words[3], 65535);
            if (!count) return "количество должно быть числом от 1 до 65535: " + words[3];
            r.count = static_cast<uint16_t>(*count);
        }
        // COUNT means values for a numeric type but registers for str and items for a bit table.
        // 10 values of f32 make 10 * 2 = 20 registers, 10 of str make 10.
        const size_t per = bits || str ? 1 : static_cast<size_t>(RegistersOf(r.type));
        // Multiplied in size_t: 65535 values of four registers are 262140, which uint16_t could
        // not hold. The limits below must therefore be checked before the result is narrowed.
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
                DecimalArg(*poll, static_cast<int32_t>(kMaxPollInterval.count()));
            // DecimalArg is given only the upper limit, so the shortest interval is checked here.
            if (!ms || *ms < kMinPollInterval.count()) {
                return "период опроса должен быть числом от " +
                       std::to_string(kMinPollInterval.count()) + " до " +
                       std::to_string(kMaxPollInterval.count()) + " мс: " + *poll;
            }
            r.poll = std::chrono::milliseconds(*ms);
        }
        if (const std::string* polls = option("--count")) {
            // Relies on --poll having been parsed just above: r.poll is the sign that this read
            // repeats.
            if (!r.poll) return std::string("ключ --count допустим только вместе с --poll");
            const std::optional<int32_t> n = DecimalArg(*polls, kMaxPolls);
            if (!n) {
                return "число опросов должно быть числом от 1 до " + std::to_string(kMaxPolls) +
                       ": " + *polls;
            }
            r.polls = static_cast<uint64_t>(*n);
        }
        return std::nullopt;
    }

    for (const char* name : {"--poll", "--count"}) {
        if (option(name) != nullptr) return RegisterOptionElsewhere(name);
    }
    // The texts are kept as typed next to the encoded values, because the question before the
    // write shows them.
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
            // One text may fill several registers, so r.values can be longer than r.texts: two f32
            // values give four registers. Texts that fit one by one can still be too many
            // together, hence the check of the total below.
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
    // The function follows from the kind of table and the number of items unless --function
    // replaces it below.
    r.function = UsualWriteFunction(bits, count);
    if (const std::string* function = option("--function")) {
        const std::optional<int32_t> code = DecimalArg(*function, 16);
        if (!code || (*code != 5 && *code != 6 && *code != 15 && *code != 16)) {
            return "функция записи должна быть 5, 6, 15 или 16: " + *function;
        }
        const bool bitFunction = *code == 5 || *code == 15;
        if (bitFunction != bits) {
            return "функция " + *function +
                   (bitFunction ? " записывает coils" : " записывает регистры") + ", а таблица — " +
                   RegisterTableName(r.table);
        }
        // `count` is registers, not values, so a single f32 with --function 6 is refused because
        // it needs 2. Functions 15 and 16 pass with one item as well.
        if ((*code == 5 || *code == 6) && count != 1) {
            return "функция " + *function + " записывает ровно " +
                   (bits ? "один бит" : "один регистр") + ", а записать нужно " +
                   std::to_string(count);
        }
        r.function = static_cast<uint8_t>(*code);
    }
    return std::nullopt;
}
