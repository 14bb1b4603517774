/*
 * Stores the choice of write function as a short text in the settings file and turns it into a
 * function number when a write is made. Loading and saving share one section and key, so a text
 * saved here must also be one that loading recognises.
 */
#include "ui/WriteFunctionChoice.h"

#include <optional>

#include "operations/RegisterWrite.h"
#include "settings/IniFile.h"

namespace {

constexpr const char* kSection = "registers";
constexpr const char* kWriteKey = "write_function";

}  // namespace

WriteFunctionChoice LoadWriteFunctionChoice(const std::string& settingsFile) {
    const std::optional<std::string> stored = GetProfileString(kSection, kWriteKey, settingsFile);
    // A missing key leaves the optional empty; it equals none of these texts and so ends as auto.
    if (stored == "6" || stored == "06") return WriteFunctionChoice::wfSingle;
    if (stored == "16") return WriteFunctionChoice::wfMultiple;
    return WriteFunctionChoice::wfAuto;
}

bool SaveWriteFunctionChoice(WriteFunctionChoice choice, const std::string& settingsFile) {
    const char* value = choice == WriteFunctionChoice::wfSingle     ? "6"
                        : choice == WriteFunctionChoice::wfMultiple ? "16"
                                                                    : "auto";
    return WriteProfileString(kSection, kWriteKey, value, settingsFile);
}

uint8_t WriteFunctionFor(WriteFunctionChoice choice, bool bits, size_t count) {
    switch (choice) {
        case WriteFunctionChoice::wfSingle:
            // The count given is 1 whatever `count` is, so five registers also get the
            // single-register function.
            return UsualWriteFunction(bits, 1);
        case WriteFunctionChoice::wfMultiple:
            return bits ? 15 : 16;
        case WriteFunctionChoice::wfAuto:
            break;
    }
    return UsualWriteFunction(bits, count);
}
