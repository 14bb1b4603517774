// MainView: what the main window's operation handlers (MainOperations.h)
// need of the window.
//
// The handlers run on the window's thread and reach its controls only
// through this interface: the four result lists, the drop-down selectors,
// the result field LogText, the event box LogBox, the two kinds of message
// box, the scan's progress and, through EventPump, event processing. The
// main window's presenter implements it over every toolkit's widgets; the
// handlers' tests implement it too. All texts are UTF-8.
#pragma once

#include <optional>
#include <string>

#include "modbus/EventPump.h"
#include "operations/ScanRecord.h"

// The drop-down lists the handlers read or fill.
enum class Selector {
    SlaveAdrFrom,      // first address of the scan range, items "1".."255"
    SlaveAdrTo,        // last address of the scan range, items "1".."255"
    SetSlaveIdNumber,  // devices found with their own number (filled by the scan)
    SetSlaveIdValue,   // new number, found-device variant, "1".."255"
    SelSlaveId,        // current number, given-address variant, "1".."255"
    SelSlaveIdValue,   // new number, given-address variant, "1".."255"
    SetCorrectionId,   // devices that need a correction (filled by the scan)
    SetResetId,        // device of the factory reset, "1".."255"
};

class MainView : public EventPump {
public:
    // Result lists.
    virtual void ClearList(ResultList list) = 0;
    virtual void AddLine(ResultList list, const std::string& line) = 0;

    // Selectors. SelectedText is nullopt when the list has no selection.
    virtual std::optional<std::string> SelectedText(Selector selector) const = 0;
    virtual void ClearSelector(Selector selector) = 0;  // no items, no selection
    virtual void AddSelectorItem(Selector selector, const std::string& item) = 0;
    virtual void SelectFirst(Selector selector) = 0;

    // The result field and the event box.
    virtual void SetLogText(const std::string& text) = 0;
    virtual void ClearLogBox() = 0;
    virtual void AddLogBox(const std::string& line) = 0;

    // Modal message boxes owned by the main window, without icon.
    // ShowMessage has one OK button; Confirm has Yes (default) and No and
    // returns true only for Yes.
    virtual void ShowMessage(const std::string& text, const std::string& caption) = 0;
    virtual bool Confirm(const std::string& text, const std::string& caption) = 0;

    // Scan progress, before each address: `index` of `total` (1-based) and the
    // devices found so far. For progress displays; the default shows nothing.
    virtual void ScanProgress(int index, int total, int found) {
        (void)index, (void)total, (void)found;
    }
};
