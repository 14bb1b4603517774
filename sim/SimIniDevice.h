// SimIniDevice: a [device NAME] section of the simulator's config file, read
// key by key into the device's config and checked once it is whole; for the
// files that read the file.
//
// SetDeviceKey takes one key at a time: the address and the factory
// address, the map (holding, holding_ro, input, coils, coils_ro, discrete;
// `registers` is the old name of `holding`), the value keys
// (SimIniValueKeys.h), the functions served, the identification keys, the
// line the device listens at, and the faults. A value key may not give a
// register or bit a value that another item gives already. What needs the
// whole section (values inside the map, the read-only ranges clear of the
// registers always writable, the identification complete) CheckSection
// tells once the section has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/SimConfig.h"

namespace SimIni {

// A value item as the device section keeps it until the whole map is known.
struct ValueClaim {
    SimTable table;
    uint16_t first;
    uint32_t width;
    bool live;
    std::string key;
    int line;
};

// A device section as read so far.
struct DeviceSection {
    DeviceConfig config;
    int line = 0;
    bool hasAddress = false;
    bool hasFactory = false;
    uint32_t registerWrites = kRegisterWrites;
    uint32_t coilWrites = kCoilWrites;
    int readOnlyRegistersLine = 0;
    int readOnlyCoilsLine = 0;
    // Every value item, checked against the map once the section is whole.
    std::vector<ValueClaim> claims;
    // The first identification key, and the first key of function 17's
    // report other than server_id: checked once the section is whole.
    std::string identificationKey;
    int identificationLine = 0;
    std::string reportKey;
    int reportLine = 0;
    bool hasServerId = false;
    ServerIdReport report;
};

// Reads `key` (lower case) = `value`, found on `line`, into `section`.
// Throws BadValue (SimIniFields.h) for an unknown key or a value that is
// wrong; `section` may then hold part of it.
void SetDeviceKey(DeviceSection& section, const std::string& key, const std::string& value,
                  int line);

// What is wrong with the map and values of a whole device section, as the
// key and line to blame and the message.
struct SectionProblem {
    std::string key;
    int line;
    std::string message;
};

// Checks a whole section of a bus whose devices keep their address in
// `addressRegister`; nullopt when nothing is wrong.
std::optional<SectionProblem> CheckSection(const DeviceSection& section, uint16_t addressRegister);

}  // namespace SimIni
