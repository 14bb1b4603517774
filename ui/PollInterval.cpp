/*
 * Turns a typed interval into milliseconds by stripping blanks and the unit, checking the
 * characters and only then converting. "0,5 с" becomes "0,5", then "0.5", then 500 ms.
 */
#include "ui/PollInterval.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "operations/RegisterSession.h"
#include "settings/Blanks.h"
#include "ui/Numbers.h"

using std::chrono::milliseconds;

std::optional<milliseconds> ParsePollInterval(const std::string& typed) {
    std::string text(TrimTypedBlanks(typed));
    if (text.empty() || text == kPollOnce) return std::nullopt;
    static const std::string kSeconds = "с";
    // The Cyrillic letter takes two bytes in UTF-8, so it is compared as a suffix and not as one
    // last char.
    if (text.size() >= kSeconds.size() &&
        text.compare(text.size() - kSeconds.size(), kSeconds.size(), kSeconds) == 0) {
        text.erase(text.size() - kSeconds.size());
    } else if (!text.empty() && text.back() == 's') {
        text.pop_back();
    }
    text = std::string(TrimTypedBlanks(text));
    std::replace(text.begin(), text.end(), ',', '.');
    const std::string bad = "Период опроса «" + typed + "»: нужно «однократно» или от 0,1 до 60 с";
    // DecimalOf would also take a sign, an exponent or "inf"; only digits and at most one dot get
    // through to it.
    const bool digits = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos &&
                        std::count(text.begin(), text.end(), '.') <= 1 && text != ".";
    if (!digits) throw std::invalid_argument(bad);
    const double seconds = DecimalOf(text);
    const auto ms = milliseconds(std::llround(seconds * 1000));
    if (ms < kMinPollInterval || ms > kMaxPollInterval) throw std::invalid_argument(bad);
    return ms;
}
