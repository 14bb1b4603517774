// AddressRegister: the holding register in which a device keeps its own slave
// address, and the command that resets that address, as the product and the
// simulated device both take them.
//
// The `register` setting names the register (LinkSettings::register_), 1000
// unless settings.ini says otherwise: the scan reads a device's number from
// it, the address change writes the new one into it. The factory reset
// writes kFactoryResetValue into it and into the register after it, in one
// request, and the device goes back to its factory address. Constants only:
// the simulator includes this header without linking the product's code.
#pragma once

#include <cstdint>

// The register a device keeps its own address in, when the `register`
// setting does not name another.
inline constexpr uint16_t kDefaultAddressRegister = 1000;

// The word the factory reset writes into the address register and the one
// after it.
inline constexpr uint16_t kFactoryResetValue = 0xFFFF;
