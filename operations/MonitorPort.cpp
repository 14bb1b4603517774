/*
 * Picks the monitor's port by reading one key of the settings file and putting its number into a
 * copy of the settings.
 */
#include "operations/MonitorPort.h"

#include <optional>

#include "settings/IniFile.h"

namespace {

// "COM4", "com4" or "4": 4; none for anything else, 0 and numbers beyond
// int32_t included.
std::optional<int32_t> PortNumber(std::string text) {
    // "COM" alone keeps its letters and fails the digit test below.
    if (text.size() > 3 && (text[0] == 'C' || text[0] == 'c') &&
        (text[1] == 'O' || text[1] == 'o') && (text[2] == 'M' || text[2] == 'm'))
        text.erase(0, 3);
    // Nine digits give at most 999999999, which fits int32_t, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int32_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1) return std::nullopt;
    return number;
}

}  // namespace

LinkSettings MonitorLinkSettings(const LinkSettings& settings, const std::string& settingsFile) {
    LinkSettings link = settings;
    const std::optional<std::string> stored =
        GetProfileString(kMonitorSection, kMonitorPortKey, settingsFile);
    if (stored) {
        // An unusable text leaves the port already copied.
        if (const std::optional<int32_t> port = PortNumber(*stored)) link.port = *port;
    }
    return link;
}
