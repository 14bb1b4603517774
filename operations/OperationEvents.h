// OperationEvents: what a device operation tells its caller while it runs.
//
// The operations take what they need as parameters and give their results
// back; what the user should see while they run comes through these
// interfaces: the lines of the event box ("Протокол событий": the journal's
// opening, the notices of the layers below) and, for the scan, each list line
// as it is found and the progress. The main window shows them in its
// controls, the command line on the terminal.
#pragma once

#include <string>

#include "operations/ScanRecord.h"

class OperationEvents {
public:
    virtual ~OperationEvents() = default;
    // The operation begins: the event box starts anew.
    virtual void ClearEvents() {}
    // A line of the event box.
    virtual void Event(const std::string& line) = 0;
};

class ScanListener : public OperationEvents {
public:
    // A line of one of the four result lists, as it is found.
    virtual void ScanLine(ResultList list, const std::string& line) = 0;
    // A device answered with its own address as its number: one whose number
    // can be changed.
    virtual void FoundNumber(int number) { (void)number; }
    // A device whose status block asks for a correction.
    virtual void NeedsCorrection(int address) { (void)address; }
    // Before each address: `index` of `total` (1-based) and the devices
    // found so far.
    virtual void ScanProgress(int index, int total, int found) {
        (void)index, (void)total, (void)found;
    }
};
