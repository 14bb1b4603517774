/*
 * Turns INI text into a BusConfig, reading line by line and handing each key to the bus or to the
 * latest device section. Devices are collected apart and completed only after the last line,
 * because their defaults and checks depend on keys that may come in any order, the bus's address
 * register among them. Value errors arrive as BadValue exceptions and leave as a message with
 * name, line and key. The caller's config is assigned only once everything has passed.
 */
#include "sim/SimIni.h"

#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "sim/DeviceBus.h"
#include "sim/SimIniDevice.h"
#include "sim/SimIniFields.h"

namespace SimIni {

namespace {

// A comment runs from ';' or '#' at the start of a line or after a blank to
// the end of the line; only a text in double quotes may hold either.
std::string WithoutComment(const std::string& line) {
    // Every double quote flips this state, with no escape for one inside a text; an unclosed quote
    // therefore keeps the rest of the line.
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            quoted = !quoted;
        } else if (!quoted && (line[i] == ';' || line[i] == '#') &&
                   (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

void SetBusKey(BusConfig& bus, const std::string& key, const std::string& value) {
    // Either key makes the line's settings the ones its devices listen at.
    if (key == "baud") {
        bus.baud = Baud(value);
        bus.checkLine = true;
    } else if (key == "format") {
        bus.format = Format(value);
        // Derived from the format, so the two must change together.
        bus.bitsPerChar = bus.format.Bits();
        bus.checkLine = true;
    } else if (key == "pacing") {
        bus.pacing = Flag(value);
    } else if (key == "echo") {
        bus.echo = Flag(value);
    } else if (key == "register") {
        // The upper limit is 0xFFFE because the register after this one must exist as well.
        const auto reg = static_cast<uint16_t>(Number(value, 0, 0xFFFE));
        // Tests the pair reg, reg + 1 against the block: 1149 is refused because its successor is
        // 1150, while 1148 and 1161 pass.
        if (reg + 1 >= kStatusFirst && reg <= kStatusLast) {
            throw BadValue{"register " + std::to_string(reg) +
                           " and the one after it would overlap the status block 1150..1160"};
        }
        bus.addressRegister = reg;
    } else if (key == "frame_gap_ms") {
        if (Lower(Trim(value)) == "auto") {
            // An empty gap is how "auto" is stored, as opposed to a given number of milliseconds.
            bus.frameGapMs.reset();
        } else {
            bus.frameGapMs = Milliseconds(value);
        }
    } else {
        throw BadValue{"unknown key in [bus]"};
    }
}

}  // namespace

}  // namespace SimIni

using SimIni::Address;
using SimIni::BadValue;
using SimIni::CheckSection;
using SimIni::DeviceSection;
using SimIni::Lower;
using SimIni::SetBusKey;
using SimIni::SetDeviceKey;
using SimIni::Trim;
using SimIni::WithoutComment;

bool ParseSimConfig(const std::string& text, const std::string& name, BusConfig* config,
                    std::string* error) {
    BusConfig bus;
    std::vector<DeviceSection> devices;
    std::set<std::string> sectionsSeen;
    std::set<std::string> keysSeen;  // of the current section
    enum { kNone, kBus, kDevice } section = kNone;

    // Always returns false, so that a caller can report and leave in one statement.
    auto fail = [&](int line, const std::string& key, const std::string& message) {
        *error = name + ":" + std::to_string(line) + ": ";
        if (!key.empty()) *error += "key '" + key + "': ";
        *error += message;
        return false;
    };

    std::istringstream lines(text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(lines, raw)) {
        ++lineNo;
        const std::string line = Trim(WithoutComment(raw));
        if (line.empty()) continue;

        if (line.front() == '[') {
            // A lone "[" fails here too, so the header below has at least two characters and its
            // length minus two cannot wrap around.
            if (line.back() != ']') return fail(lineNo, "", "section header lacks ']'");
            const std::string header = Trim(line.substr(1, line.size() - 2));
            const std::string lowered = Lower(header);
            // Compared in lower case: [Device A] and [device a] count as the same section.
            if (!sectionsSeen.insert(lowered).second) {
                return fail(lineNo, "", "section [" + header + "] appears twice");
            }
            keysSeen.clear();
            if (lowered == "bus") {
                // The blank after the word is required, so [devices] is unknown, and so is a bare
                // [device], which has no name.
                section = kBus;
            } else if (lowered.rfind("device", 0) == 0 && lowered.size() > 6 &&
                       (lowered[6] == ' ' || lowered[6] == '\t')) {
                section = kDevice;
                DeviceSection device;
                // Cut from the header as written, not from the lowered copy, so the name keeps its
                // case.
                device.config.name = Trim(header.substr(6));
                device.line = lineNo;
                devices.push_back(device);
            } else {
                return fail(lineNo, "",
                            "unknown section [" + header + "]; expected [bus] or [device NAME]");
            }
            continue;
        }

        // Splits at the first equals sign; further ones belong to the value, so "a = b=c" gives
        // key a and value b=c.
        const auto equals = line.find('=');
        if (equals == std::string::npos) return fail(lineNo, "", "expected key = value");
        const std::string key = Lower(Trim(line.substr(0, equals)));
        const std::string value = Trim(line.substr(equals + 1));
        if (section == kNone) return fail(lineNo, key, "comes before any section");
        if (!keysSeen.insert(key).second) return fail(lineNo, key, "given twice in this section");
        try {
            if (section == kBus) {
                SetBusKey(bus, key, value);
            } else {
                // A device section has pushed its entry before any of its keys is read, so back()
                // exists and is the section being filled.
                SetDeviceKey(devices.back(), key, value, lineNo);
            }
        } catch (const BadValue& bad) {
            return fail(lineNo, key, bad.message);
        }
    }

    for (DeviceSection& device : devices) {
        if (!device.hasAddress) {
            try {
                // Without an address key the section name has to serve as one, as in [device 17].
                device.config.address = Address(device.config.name);
            } catch (const BadValue&) {
                return fail(device.line, "",
                            "device '" + device.config.name +
                                "' needs an address key (its name is not an address)");
            }
        }
        // Must follow the step above, since the address it copies may only just have been taken
        // from the name.
        if (!device.hasFactory) device.config.factoryAddress = device.config.address;
        // A write function the device lacks for its table is one it lacks.
        device.config.functions &= ~(kRegisterWrites & ~device.registerWrites);
        // Clears only coil write bits that the device lacks. With a mask of 0110 and coilWrites of
        // 0010, the inner term is 0100, and that one bit goes; bits outside the mask stay.
        device.config.functions &= ~(kCoilWrites & ~device.coilWrites);
        // Copied only when the section gave a server id; otherwise the optional stays empty and
        // the device does not serve function 17.
        if (device.hasServerId) device.config.serverId = device.report;
        // The problem carries its own line and key, so the message can point at the entry at fault
        // although reading has ended.
        if (const auto problem = CheckSection(device, bus.addressRegister)) {
            return fail(problem->line, problem->key, problem->message);
        }
        bus.devices.push_back(device.config);
    }
    // Runs on the finished bus with all its devices, so its message names the source but no line.
    if (std::string problem = CheckBusConfig(bus); !problem.empty()) {
        *error = name + ": " + problem;
        return false;
    }
    *config = std::move(bus);
    return true;
}

// Goes through the same parser as any other text, anew on each call, so the built-in config obeys
// the same rules.
BusConfig DemoConfig() {
    BusConfig config;
    std::string error;
    // The built-in text is checked by the tests; a failure here is a build defect.
    if (!ParseSimConfig(DemoConfigText(), "demo.ini", &config, &error))
        throw std::logic_error(error);
    return config;
}
