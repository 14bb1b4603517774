/*
 * Checks the value of one search option and stores it, or returns a Russian usage error ending in
 * the rejected text. A time-out is a single number, stored at once. Other values are split at
 * commas and each item becomes a code; the first bad item ends the call, so the codes gather in a
 * local list until the last one has passed.
 */
#include "cli/SearchArguments.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cli/ArgumentText.h"

namespace {

// The longest time-out a search takes for one request, ms.
constexpr int32_t kMaxSearchTimeout = 10000;

// The comma added at the end flushes the last item. Empty items are kept: "1,,2" gives "1", "" and
// "2", and an empty list gives one empty item.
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

std::string RateList() {
    std::string list;
    for (int32_t rate : kSearchRates) list += (list.empty() ? "" : ", ") + std::to_string(rate);
    return list;
}

}  // namespace

std::optional<std::string> SetSearchOption(LineSearchOptions& options, const std::string& name,
                                           const std::string& value) {
    if (name == "--timeout") {
        const std::optional<int32_t> ms = DecimalArg(value, kMaxSearchTimeout);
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
            const std::optional<int32_t> rate = DecimalArg(item, 115200);
            if (rate &&
                std::find(kSearchRates.begin(), kSearchRates.end(), *rate) != kSearchRates.end()) {
                code = rate;
            }
            error = "скорость не из списка " + RateList() + ": ";
        } else if (name == "--parity") {
            const std::string word = LowerArg(item);
            if (word == "none" || word == "n") code = kParityNone;
            if (word == "even" || word == "e") code = kParityEven;
            if (word == "odd" || word == "o") code = kParityOdd;
            error = "чётность должна быть none, even или odd (N, E, O): ";
        } else {
            // Reached for every name not matched above, so an unknown name would be checked as
            // stop bits and then stored nowhere.
            if (item == "1") code = kOneStopBit;
            if (item == "2") code = kTwoStopBits;
            error = "стоп-битов может быть 1 или 2: ";
        }
        if (!code) return error + item;
        // Duplicates are compared as codes, not as text: "even,E,odd" leaves even, then odd.
        if (std::find(codes.begin(), codes.end(), *code) == codes.end()) codes.push_back(*code);
    }
    // Assignment replaces the whole list, so a repeated option overrides its earlier value.
    if (name == "--baud") options.rates = codes;
    if (name == "--parity") options.parities = codes;
    if (name == "--stopbits") options.stopbits = codes;
    return std::nullopt;
}
