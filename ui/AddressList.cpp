/*
 * Fills the address lists and converts between address and index by plain offset, which holds only
 * while the items stay consecutive and ascending.
 */
#include "ui/AddressList.h"

std::vector<std::string> AddressItems() {
    std::vector<std::string> items;
    for (int address = kFirstListedAddress; address <= kLastListedAddress; ++address)
        items.push_back(std::to_string(address));
    return items;
}

// Range first, then the subtraction: a hand-edited file may hold INT_MIN.
int AddressIndex(int32_t address) {
    return address >= kFirstListedAddress && address <= kLastListedAddress
               ? address - kFirstListedAddress
               : -1;
}

int AddressAt(int index) {
    // The last index is 254, giving address 255; 255 and -1 both give 0.
    return index >= 0 && index <= kLastListedAddress - kFirstListedAddress
               ? index + kFirstListedAddress
               : 0;
}
