/*
 * Fills a DeviceSection from one key at a time and then judges the section as a whole. A value
 * that can be judged alone is parsed and stored at once, most of them in the device's config; a
 * fact that depends on other keys is kept in the section with the line to blame. CheckSection must
 * run after the last SetDeviceKey call, since the map may come below the values that need it. A
 * wrong key is thrown as BadValue, while a fault of the whole section is returned, because it may
 * belong to a line read long before.
 */
#include "sim/SimIniDevice.h"

#include <algorithm>
#include <map>

#include "sim/SimDevice.h"
#include "sim/SimIdentity.h"
#include "sim/SimIniFields.h"
#include "sim/SimIniValueKeys.h"

namespace SimIni {

namespace {

// The keys of the identification objects of function 43 / MEI type 14.
std::optional<uint8_t> IdObjectOf(const std::string& key) {
    // The lookup is exact, so it relies on the key being in lower case already. A key not found
    // gives nullopt, which lets SetDeviceKey go on to its next branch.
    static const std::map<std::string, uint8_t> kKeys = {
        {"vendor", ioVendorName},
        {"product_code", ioProductCode},
        {"revision", ioMajorMinorRevision},
        {"vendor_url", ioVendorUrl},
        {"product_name", ioProductName},
        {"model_name", ioModelName},
        {"application_name", ioUserApplicationName},
    };
    const auto it = kKeys.find(key);
    if (it == kKeys.end()) return std::nullopt;
    return it->second;
}

// The initial values of `table` in `device`.
std::map<uint16_t, uint16_t>& ValuesOf(DeviceConfig& device, SimTable table) {
    // The result refers into the section's own config, so writing through it changes the device.
    // Holding registers leave the switch and take the return below it, which also gives every path
    // a return value.
    switch (table) {
        case SimTable::stCoils:
            return device.coilValues;
        case SimTable::stDiscreteInputs:
            return device.discreteValues;
        case SimTable::stInputRegisters:
            return device.inputValues;
        case SimTable::stHoldingRegisters:
            break;
    }
    return device.values;
}

// Both register tables share one noun, so a message that must tell them apart needs the key as
// well.
const char* NounOf(SimTable table) {
    switch (table) {
        case SimTable::stCoils:
            return "coil";
        case SimTable::stDiscreteInputs:
            return "discrete input";
        case SimTable::stInputRegisters:
        case SimTable::stHoldingRegisters:
            break;
    }
    return "register";
}

// The key that gives `table` its ranges, for messages.
const char* RangeKeyOf(SimTable table) {
    switch (table) {
        case SimTable::stCoils:
            return "coils";
        case SimTable::stDiscreteInputs:
            return "discrete";
        case SimTable::stInputRegisters:
            return "input";
        case SimTable::stHoldingRegisters:
            break;
    }
    return "holding";
}

// The values of one value key: constants go into the table's values, live
// values into the device's list; no register (or bit) may get two values.
void AddValues(DeviceSection& section, const ValueKey& valueKey, const std::string& key,
               const std::string& text, int line) {
    // Each item is claimed as soon as it passes, so the test below also finds two items of the
    // same key that overlap.
    const SimTable table = valueKey.table;
    for (const ValueItem& item : ValueList(text, table, valueKey.type, valueKey.text)) {
        const uint32_t width = item.Width(valueKey.type);
        // The sum is made in 32 bits so that it cannot wrap: an item of width 2 at 65535 gives
        // 65536 and is refused, where 16 bits would give 0.
        const uint32_t last = item.first + width - 1;
        if (last > 0xFFFF) {
            throw BadValue{"the value at " + std::to_string(item.first) + " runs past 65535"};
        }
        // Two spans overlap when each starts no later than the other ends, and only within one
        // table. With a claim on 10..11, a new item on 11..12 meets it, and the larger of the two
        // starts, 11, is the first address they share.
        for (const ValueClaim& claim : section.claims) {
            if (claim.table == table && item.first <= claim.first + claim.width - 1 &&
                claim.first <= last) {
                const uint32_t both = std::max<uint32_t>(item.first, claim.first);
                throw BadValue{std::string(NounOf(table)) + " " + std::to_string(both) +
                               " already has a value (key '" + claim.key + "', line " +
                               std::to_string(claim.line) + ")"};
            }
        }
        // Live and constant items are both claimed, so neither can cover the other. The key and
        // line go along for CheckSection, which may have to blame this item later.
        section.claims.push_back({table, item.first, width, item.live.has_value(), key, line});
        if (item.live) {
            section.config.live.push_back(*item.live);
        } else {
            std::map<uint16_t, uint16_t>& values = ValuesOf(section.config, table);
            for (size_t i = 0; i < item.words.size(); ++i) {
                values[static_cast<uint16_t>(item.first + i)] = item.words[i];
            }
        }
    }
}

void Append(std::vector<RegisterRange>& to, const std::vector<RegisterRange>& ranges) {
    to.insert(to.end(), ranges.begin(), ranges.end());
}

// The first address in both `a` and `b`.
std::optional<uint16_t> FirstInBoth(const std::vector<RegisterRange>& a,
                                    const std::vector<RegisterRange>& b) {
    // The ranges need not be sorted: every pair is compared and the lowest shared address kept.
    // For 5-9 and 1-3 against 2-6 the pairs give 5 and then 2, so the result is 2.
    std::optional<uint16_t> first;
    for (const RegisterRange& x : a) {
        for (const RegisterRange& y : b) {
            if (x.first <= y.last && y.first <= x.last) {
                const uint16_t both = std::max(x.first, y.first);
                if (!first || both < *first) first = both;
            }
        }
    }
    return first;
}

}  // namespace

// The branches are tried from top to bottom and the first match takes the key. A plain field is
// assigned only after its reader has returned, so a value that throws leaves that field as it was.
void SetDeviceKey(DeviceSection& section, const std::string& key, const std::string& value,
                  int line) {
    DeviceConfig& device = section.config;
    DeviceFaults& faults = device.faults;
    if (key == "address") {
        device.address = Address(value);
        section.hasAddress = true;
    } else if (key == "factory_address") {
        device.factoryAddress = Address(value);
        section.hasFactory = true;
    } else if (key == "status") {
        device.status = Status(value);
    } else if (key == "registers" || key == "holding") {
        // Both names add to one list, so a section that uses the two together keeps the ranges of
        // both; a plain assignment would drop the earlier ones.
        Append(device.registers, Ranges(value, "register"));
    } else if (key == "holding_ro") {
        device.readOnlyRegisters = Ranges(value, "register");
        // A clash with the writable registers shows only in CheckSection, which needs this line
        // for its message.
        section.readOnlyRegistersLine = line;
    } else if (key == "input") {
        device.inputRegisters = Ranges(value, "register");
    } else if (key == "coils") {
        device.coils = Ranges(value, "coil");
    } else if (key == "coils_ro") {
        device.readOnlyCoils = Ranges(value, "coil");
        section.readOnlyCoilsLine = line;
    } else if (key == "discrete") {
        device.discreteInputs = Ranges(value, "discrete input");
    } else if (const std::optional<ValueKey> valueKey = ValueKeyOf(key)) {
        AddValues(section, *valueKey, key, value, line);
    } else if (key == "functions") {
        device.functions =
            Functions(value, kAllFunctions, "one of the functions 1, 2, 3, 4, 5, 6, 15, 16");
    } else if (key == "register_writes") {
        // Kept apart from device.functions, so neither key overwrites the other, whichever comes
        // first. Without the key the section keeps its default, kRegisterWrites.
        section.registerWrites = Functions(value, kRegisterWrites, "6 or 16");
    } else if (key == "coil_writes") {
        section.coilWrites = Functions(value, kCoilWrites, "5 or 15");
    } else if (const std::optional<uint8_t> object = IdObjectOf(key)) {
        device.identification[*object] = AsciiText(value, kMaxIdObjectSize);
        if (section.identificationLine == 0) {
            section.identificationKey = key;
            section.identificationLine = line;
        }
    } else if (key == "server_id" || key == "run_indicator" || key == "server_id_text") {
        // server_id sets only its flag, while the other two keys record a line. A section with
        // run_indicator alone thus ends with a line but no flag, which CheckSection refuses; the
        // order of the three keys does not matter.
        if (key == "server_id") {
            section.report.id = Bytes(value);
            section.hasServerId = true;
        } else {
            if (key == "run_indicator") {
                section.report.running = Flag(value);
            } else {
                section.report.text = AsciiText(value, kMaxServerIdBytes);
            }
            if (section.reportLine == 0) {
                section.reportKey = key;
                section.reportLine = line;
            }
        }
    } else if (key == "baud") {
        device.baud = Baud(value);
    } else if (key == "format") {
        device.format = Format(value);
    } else if (key == "silent") {
        faults.silent = Flag(value);
    } else if (key == "reports") {
        faults.reports = static_cast<uint16_t>(Number(value, 0, 0xFFFF));
    } else if (key == "number_exception") {
        faults.numberException = ExceptionCode(value);
    } else if (key == "status_exception") {
        faults.statusException = ExceptionCode(value);
    } else if (key == "write_exception") {
        faults.writeException = ExceptionCode(value);
    } else if (key == "faults_on") {
        faults.answerFaultsOn = RequestSet(value);
    } else if (key == "bad_crc") {
        faults.badCrc = Flag(value);
    } else if (key == "wrong_address") {
        // Unlike Address, this range includes 0.
        faults.wrongAddress = static_cast<uint8_t>(Number(value, 0, 255));
    } else if (key == "truncate") {
        faults.truncateTo = static_cast<uint32_t>(Number(value, 1, 300));
    } else if (key == "delay_ms") {
        faults.delayMs = static_cast<uint32_t>(Number(value, 0, 60000));
    } else if (key == "split_gap_ms") {
        faults.splitGapMs = static_cast<uint32_t>(Number(value, 0, 60000));
    } else if (key == "noise") {
        faults.noise = Bytes(value);
    } else {
        throw BadValue{"unknown key in a device section"};
    }
}

// The checks run in a fixed order and the first problem found is the only one returned.
std::optional<SectionProblem> CheckSection(const DeviceSection& section, uint16_t addressRegister) {
    const DeviceConfig& device = section.config;
    if (section.identificationLine != 0) {
        // The three names are all in the table of IdObjectOf, so its result can be dereferenced.
        // The test asks only whether the object was given, so an empty text in quotes passes it.
        for (const char* basic : {"vendor", "product_code", "revision"}) {
            if (device.identification.count(*IdObjectOf(basic)) == 0) {
                return SectionProblem{section.identificationKey, section.identificationLine,
                                      std::string("function 43 needs vendor, product_code and "
                                                  "revision; '") +
                                          basic + "' is missing"};
            }
        }
    }
    if (section.reportLine != 0 && !section.hasServerId) {
        return SectionProblem{section.reportKey, section.reportLine,
                              "needs server_id, which function 17 reports first"};
    }
    // An empty result means no problem. No single key is at fault here, so the key stays empty and
    // the section's own line is blamed.
    if (std::string problem = CheckIdentification(device); !problem.empty()) {
        return SectionProblem{"", section.line, "device '" + device.name + "': " + problem};
    }
    // These registers count as writable whether or not the section lists them. With the address
    // register at 100, the first range is 100..101.
    const std::vector<RegisterRange> fixed = {
        {addressRegister, static_cast<uint16_t>(addressRegister + 1)}, {kStatusFirst, kStatusLast}};
    // The device's own writable ranges are compared first, then the fixed ones. With holding = 0-9
    // and holding_ro = 5-12, register 5 is reported.
    for (const auto* writable : {&device.registers, &fixed}) {
        if (const auto both = FirstInBoth(device.readOnlyRegisters, *writable)) {
            return SectionProblem{"holding_ro", section.readOnlyRegistersLine,
                                  "register " + std::to_string(*both) +
                                      " is writable too (the address register, the one after "
                                      "it and the status block always are)"};
        }
    }
    if (const auto both = FirstInBoth(device.readOnlyCoils, device.coils)) {
        return SectionProblem{"coils_ro", section.readOnlyCoilsLine,
                              "coil " + std::to_string(*both) + " is writable too"};
    }
    // A temporary device built from the config answers what is in the map, so the rule stays in
    // SimDevice and is not repeated here.
    const SimDevice probe(device, addressRegister);
    for (const ValueClaim& claim : section.claims) {
        // The counter has 32 bits because a claim that ends at 65535 has 65536 as its bound, which
        // a 16-bit counter could never reach.
        for (uint32_t address = claim.first; address < claim.first + claim.width; ++address) {
            const auto a = static_cast<uint16_t>(address);
            const std::string what = std::string(NounOf(claim.table)) + " " + std::to_string(a);
            if (!probe.Has(claim.table, a)) {
                // The key `values` is answered with `registers`, the older name; other keys get
                // the range key of their table.
                return SectionProblem{
                    claim.key, claim.line,
                    what + " of device '" + device.name + "' is not in its map; add it to " +
                        (claim.key == "values" ? "registers" : RangeKeyOf(claim.table))};
            }
            // Only holding registers are compared with the fixed ranges, since the same number in
            // another table is a different item. A constant value there passes this test.
            if (claim.live && claim.table == SimTable::stHoldingRegisters &&
                FirstInBoth({{a, a}}, fixed)) {
                return SectionProblem{claim.key, claim.line,
                                      what +
                                          " is the address register, the one after it or in the "
                                          "status block: it cannot hold a live value"};
            }
        }
    }
    return std::nullopt;
}

}  // namespace SimIni
