/*
 * Turns the text of a config value into a typed one, by functions that share no state and can be
 * called in any order. Lists are cut by Items, and whole numbers pass through Number, whose limits
 * make the narrowing casts of its callers lossless. Text that does not fit ends in a thrown
 * BadValue, so a returned value has passed its reader's checks.
 */
#include "sim/SimIniFields.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace SimIni {

std::string Trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    // Text of blanks alone has no first character to keep; without this return, substr would throw
    // on npos.
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    // The added comma closes the last item. Empty items are dropped, so "1,, 2" gives 1 and 2, and
    // a text of separators alone gives an empty list that callers must handle.
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

long long Number(const std::string& text, long long low, long long high) {
    const std::string t = Trim(text);
    if (t.empty()) throw BadValue{"a number is missing"};
    int base = 10;
    size_t start = 0;
    // At least one digit must follow the prefix: "0x" alone is read as decimal and fails at the x.
    // A sign is no digit either, so "-5" is refused.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    long long value = 0;
    for (size_t i = start; i < t.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) throw BadValue{"'" + t + "' is not a number"};
        value = value * base + digit;
        // Stopping here keeps long input from overflowing the value. The rest is then not looked
        // at: with a limit of 65535, "99999x" is reported as out of range, not as no number.
        if (value > high) break;
    }
    if (value < low || value > high) {
        throw BadValue{"'" + t + "' is outside " + std::to_string(low) + ".." +
                       std::to_string(high)};
    }
    return value;
}

double Milliseconds(const std::string& text) {
    const std::string t = Trim(text);
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old error would otherwise be
    // taken for one of this call.
    errno = 0;
    const double value = std::strtod(t.c_str(), &end);
    // The end pointer must have reached the terminator, which refuses "5ms". The isfinite test is
    // needed for "nan", which strtod accepts and which would pass both comparisons.
    if (t.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 ||
        value > 60000) {
        throw BadValue{"'" + t + "' is not a time in milliseconds (0..60000)"};
    }
    return value;
}

bool Flag(const std::string& text) {
    const std::string t = Lower(Trim(text));
    if (t == "yes" || t == "on" || t == "true" || t == "1") return true;
    if (t == "no" || t == "off" || t == "false" || t == "0") return false;
    throw BadValue{"'" + Trim(text) + "' is not yes/no"};
}

uint8_t Address(const std::string& text) { return static_cast<uint8_t>(Number(text, 1, 255)); }

uint8_t ExceptionCode(const std::string& text) {
    return static_cast<uint8_t>(Number(text, 1, 255));
}

CharFormat Format(const std::string& text) {
    const std::string t = Lower(Trim(text));
    // The length is tested first, so the three indexes below are valid. "7o2" gives 7 data bits,
    // parity 'O' and 2 stop bits.
    if (t.size() != 3 || t[0] < '5' || t[0] > '8' ||
        std::string("noe").find(t[1]) == std::string::npos || (t[2] != '1' && t[2] != '2')) {
        throw BadValue{"'" + Trim(text) + "' is not a character format such as 8N1 or 8E1"};
    }
    CharFormat format;
    format.dataBits = t[0] - '0';
    format.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(t[1])));
    format.stopBits = t[2] - '0';
    return format;
}

int32_t Baud(const std::string& text) { return static_cast<int32_t>(Number(text, 50, 4000000)); }

std::vector<RegisterRange> Ranges(const std::string& text, const char* noun) {
    std::vector<RegisterRange> ranges;
    for (const std::string& item : Items(text)) {
        // Without a dash, substr takes the whole item and the range is one address. Items has
        // already cut at blanks, so "10-19" is a range, but "10 - 19" fails on the lone dash with
        // a missing number.
        const auto dash = item.find('-');
        RegisterRange range;
        range.first = static_cast<uint16_t>(Number(item.substr(0, dash), 0, 0xFFFF));
        range.last = dash == std::string::npos
                         ? range.first
                         : static_cast<uint16_t>(Number(item.substr(dash + 1), 0, 0xFFFF));
        if (range.first > range.last) throw BadValue{"range '" + item + "' runs backwards"};
        ranges.push_back(range);
    }
    if (ranges.empty()) throw BadValue{std::string("no ") + noun + " given"};
    return ranges;
}

std::array<uint16_t, kStatusCount> Status(const std::string& text) {
    const std::vector<std::string> items = Items(text);
    if (items.size() > kStatusCount) {
        throw BadValue{"the status block has only " + std::to_string(kStatusCount) + " registers"};
    }
    // Registers without an item stay 0, so a short list fills the block from its start and an
    // empty one gives all zeros.
    std::array<uint16_t, kStatusCount> status{};
    for (size_t i = 0; i < items.size(); ++i) {
        status[i] = static_cast<uint16_t>(Number(items[i], 0, 0xFFFF));
    }
    return status;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (const std::string& item : Items(text)) {
        // Since the prefix is added here, an item written as "0x52" is too long and refused, as is
        // "5254"; a single digit such as "5" is taken as 05.
        if (item.size() > 2) throw BadValue{"'" + item + "' is not one hex byte"};
        bytes.push_back(static_cast<uint8_t>(Number("0x" + item, 0, 0xFF)));
    }
    if (bytes.empty()) throw BadValue{"no byte given"};
    return bytes;
}

std::string AsciiText(const std::string& text, size_t maxSize) {
    std::string t = Trim(text);
    if (!t.empty() && t.front() == '"') {
        // The size test catches a lone quote, which is both first and last character. Only the
        // outer pair is removed: blanks and further quotes inside stay in the text.
        if (t.size() < 2 || t.back() != '"') throw BadValue{"a text lacks its closing '\"'"};
        t = t.substr(1, t.size() - 2);
    } else if (t.empty()) {
        throw BadValue{"no text given (\"\" for an empty one)"};
    }
    for (char c : t) {
        // Bytes above 0x7F fail either way: they are negative where char is signed and above 0x7E
        // where it is not.
        if (c < 0x20 || c > 0x7E) throw BadValue{"a text holds printable ASCII characters only"};
    }
    if (t.size() > maxSize) {
        throw BadValue{"the text has " + std::to_string(t.size()) + " characters; at most " +
                       std::to_string(maxSize) + " fit into an answer"};
    }
    return t;
}

uint32_t RequestSet(const std::string& text) {
    uint32_t set = 0;
    for (const std::string& item : Items(Lower(text))) {
        if (item == "all") {
            set |= kAllRequests;
        } else if (item == "number") {
            set |= kNumberRequest;
        } else if (item == "status") {
            set |= kStatusRequest;
        } else if (item == "write") {
            set |= kWriteRequest;
        } else if (item == "other") {
            set |= kOtherRequest;
        } else {
            throw BadValue{"'" + item + "' is not one of all, number, status, write, other"};
        }
    }
    if (set == 0) throw BadValue{"no kind of request given"};
    return set;
}

uint32_t Functions(const std::string& text, uint32_t allowed, const char* which) {
    uint32_t set = 0;
    for (const std::string& item : Items(text)) {
        const auto code = static_cast<uint8_t>(Number(item, 0, 255));
        // Number only bounds the code to a byte; the mask decides whether this key may name it. A
        // code given twice sets the same bit again and changes nothing.
        if ((FunctionBit(code) & allowed) == 0) {
            throw BadValue{"'" + item + "' is not " + which};
        }
        set |= FunctionBit(code);
    }
    if (set == 0) throw BadValue{"no function given"};
    return set;
}

}  // namespace SimIni
