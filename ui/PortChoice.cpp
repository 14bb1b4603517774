/*
 * Builds the port list of a settings dialog and finds which item is the configured port. Ports are
 * compared by device, not by number or shown name.
 */
#include "ui/PortChoice.h"

#include <algorithm>

PortChoice MakePortChoice(const std::vector<PresentPort>& present, const PresentPort& configured) {
    PortChoice choice;
    for (const PresentPort& port : present) {
        // A device listed twice keeps its first place and name.
        const bool listed =
            std::any_of(choice.items.begin(), choice.items.end(),
                        [&port](const PortChoiceItem& item) { return item.device == port.device; });
        if (listed) continue;
        choice.items.push_back(
            {port.number, port.device, port.name.empty() ? port.device : port.name});
    }
    if (configured.device.empty()) return choice;
    const auto found = std::find_if(
        choice.items.begin(), choice.items.end(),
        [&configured](const PortChoiceItem& item) { return item.device == configured.device; });
    if (found != choice.items.end()) {
        choice.selected = static_cast<int>(found - choice.items.begin());
        return choice;
    }
    // The absent port goes in front, so the present ones move down by one and the selected index
    // is 0. Its item carries present = false beside the marked text.
    choice.items.insert(choice.items.begin(), {configured.number, configured.device,
                                               configured.device + " (нет в системе)", false});
    choice.selected = 0;
    return choice;
}

PresentPort ComPortOfNumber(int32_t number) {
    if (number < 1) return {number, "", ""};
    const std::string device = "COM" + std::to_string(number);
    return {number, device, device};
}
