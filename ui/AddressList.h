// AddressList: the drop-down lists of device addresses, "1".."255" in this
// order, as every window fills them and reads a selection back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kFirstListedAddress = 1;
inline constexpr int kLastListedAddress = 255;

// The items, "1".."255".
std::vector<std::string> AddressItems();

// Where `address` stands among the items; -1 (no item) outside 1..255.
int AddressIndex(int32_t address);

// The address of the item at `index`; 0, which is none, where there is no
// such item (-1: nothing selected).
int AddressAt(int index);
