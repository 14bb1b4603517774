#include "sim/SimIni.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <stdexcept>

#include "sim/DeviceBus.h"

namespace {

std::string Trim(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return {};
    const auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A comment runs from ';' or '#' at the start of a line or after a blank to
// the end of the line; no value contains either character.
std::string WithoutComment(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if ((line[i] == ';' || line[i] == '#') &&
            (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Items of a list separated by commas and/or blanks.
std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    std::string item;
    for (char c : text + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!item.empty()) items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    return items;
}

// What a file that is not a regular one is, for messages.
const char* FileKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a file";
}

// A parse error carries its message up to the line loop, which adds the
// file, line and key.
struct BadValue {
    std::string message;
};

// Decimal, or hexadecimal with 0x, within [low, high].
long long Number(const std::string& text, long long low, long long high) {
    const std::string t = Trim(text);
    if (t.empty()) throw BadValue{"a number is missing"};
    int base = 10;
    size_t start = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        start = 2;
    }
    long long value = 0;
    for (size_t i = start; i < t.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(t[i])));
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) throw BadValue{"'" + t + "' is not a number"};
        value = value * base + digit;
        if (value > high) break;
    }
    if (value < low || value > high) {
        throw BadValue{"'" + t + "' is outside " + std::to_string(low) + ".." +
                       std::to_string(high)};
    }
    return value;
}

double Milliseconds(const std::string& text) {
    const std::string t = Trim(text);
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(t.c_str(), &end);
    if (t.empty() || *end != '\0' || errno != 0 || !std::isfinite(value) || value < 0 ||
        value > 60000) {
        throw BadValue{"'" + t + "' is not a time in milliseconds (0..60000)"};
    }
    return value;
}

bool Flag(const std::string& text) {
    const std::string t = Lower(Trim(text));
    if (t == "yes" || t == "on" || t == "true" || t == "1") return true;
    if (t == "no" || t == "off" || t == "false" || t == "0") return false;
    throw BadValue{"'" + Trim(text) + "' is not yes/no"};
}

uint8_t Address(const std::string& text) { return static_cast<uint8_t>(Number(text, 1, 255)); }

uint8_t ExceptionCode(const std::string& text) {
    return static_cast<uint8_t>(Number(text, 1, 255));
}

// "8N1", "8E1", "7O2": data bits, parity, stop bits.
CharFormat Format(const std::string& text) {
    const std::string t = Lower(Trim(text));
    if (t.size() != 3 || t[0] < '5' || t[0] > '8' ||
        std::string("noe").find(t[1]) == std::string::npos || (t[2] != '1' && t[2] != '2')) {
        throw BadValue{"'" + Trim(text) + "' is not a character format such as 8N1 or 8E1"};
    }
    CharFormat format;
    format.dataBits = t[0] - '0';
    format.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(t[1])));
    format.stopBits = t[2] - '0';
    return format;
}

int32_t Baud(const std::string& text) { return static_cast<int32_t>(Number(text, 50, 4000000)); }

std::vector<RegisterRange> Ranges(const std::string& text) {
    std::vector<RegisterRange> ranges;
    for (const std::string& item : Items(text)) {
        const auto dash = item.find('-');
        RegisterRange range;
        range.first = static_cast<uint16_t>(Number(item.substr(0, dash), 0, 0xFFFF));
        range.last = dash == std::string::npos
                         ? range.first
                         : static_cast<uint16_t>(Number(item.substr(dash + 1), 0, 0xFFFF));
        if (range.first > range.last) throw BadValue{"range '" + item + "' runs backwards"};
        ranges.push_back(range);
    }
    if (ranges.empty()) throw BadValue{"no register given"};
    return ranges;
}

std::map<uint16_t, uint16_t> Values(const std::string& text) {
    std::map<uint16_t, uint16_t> values;
    for (const std::string& item : Items(text)) {
        const auto colon = item.find(':');
        if (colon == std::string::npos) throw BadValue{"'" + item + "' is not register:value"};
        const auto reg = static_cast<uint16_t>(Number(item.substr(0, colon), 0, 0xFFFF));
        values[reg] = static_cast<uint16_t>(Number(item.substr(colon + 1), 0, 0xFFFF));
    }
    return values;
}

std::array<uint16_t, kStatusCount> Status(const std::string& text) {
    const std::vector<std::string> items = Items(text);
    if (items.size() > kStatusCount) {
        throw BadValue{"the status block has only " + std::to_string(kStatusCount) + " registers"};
    }
    std::array<uint16_t, kStatusCount> status{};
    for (size_t i = 0; i < items.size(); ++i) {
        status[i] = static_cast<uint16_t>(Number(items[i], 0, 0xFFFF));
    }
    return status;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    std::vector<uint8_t> bytes;
    for (const std::string& item : Items(text)) {
        if (item.size() > 2) throw BadValue{"'" + item + "' is not one hex byte"};
        bytes.push_back(static_cast<uint8_t>(Number("0x" + item, 0, 0xFF)));
    }
    if (bytes.empty()) throw BadValue{"no byte given"};
    return bytes;
}

uint32_t RequestSet(const std::string& text) {
    uint32_t set = 0;
    for (const std::string& item : Items(Lower(text))) {
        if (item == "all") {
            set |= kAllRequests;
        } else if (item == "number") {
            set |= kNumberRequest;
        } else if (item == "status") {
            set |= kStatusRequest;
        } else if (item == "write") {
            set |= kWriteRequest;
        } else if (item == "other") {
            set |= kOtherRequest;
        } else {
            throw BadValue{"'" + item + "' is not one of all, number, status, write, other"};
        }
    }
    if (set == 0) throw BadValue{"no kind of request given"};
    return set;
}

void SetBusKey(BusConfig& bus, const std::string& key, const std::string& value) {
    // Either key makes the line's settings the ones its devices listen at.
    if (key == "baud") {
        bus.baud = Baud(value);
        bus.checkLine = true;
    } else if (key == "format") {
        bus.format = Format(value);
        bus.bitsPerChar = bus.format.Bits();
        bus.checkLine = true;
    } else if (key == "pacing") {
        bus.pacing = Flag(value);
    } else if (key == "echo") {
        bus.echo = Flag(value);
    } else if (key == "register") {
        const auto reg = static_cast<uint16_t>(Number(value, 0, 0xFFFE));
        if (reg + 1 >= kStatusFirst && reg <= kStatusLast) {
            throw BadValue{"register " + std::to_string(reg) +
                           " and the one after it would overlap the status block 1150..1160"};
        }
        bus.addressRegister = reg;
    } else if (key == "frame_gap_ms") {
        if (Lower(Trim(value)) == "auto") {
            bus.frameGapMs.reset();
        } else {
            bus.frameGapMs = Milliseconds(value);
        }
    } else {
        throw BadValue{"unknown key in [bus]"};
    }
}

void SetDeviceKey(DeviceConfig& device, bool& hasFactory, const std::string& key,
                  const std::string& value) {
    DeviceFaults& faults = device.faults;
    if (key == "address") {
        device.address = Address(value);
    } else if (key == "factory_address") {
        device.factoryAddress = Address(value);
        hasFactory = true;
    } else if (key == "status") {
        device.status = Status(value);
    } else if (key == "registers") {
        device.registers = Ranges(value);
    } else if (key == "values") {
        device.values = Values(value);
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

struct DeviceSection {
    DeviceConfig config;
    int line = 0;
    bool hasAddress = false;
    bool hasFactory = false;
    int valuesLine = 0;  // values are checked against the map at the end
};

}  // namespace

bool ParseSimConfig(const std::string& text, const std::string& name, BusConfig* config,
                    std::string* error) {
    BusConfig bus;
    std::vector<DeviceSection> devices;
    std::set<std::string> sectionsSeen;
    std::set<std::string> keysSeen;  // of the current section
    enum { kNone, kBus, kDevice } section = kNone;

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
            if (line.back() != ']') return fail(lineNo, "", "section header lacks ']'");
            const std::string header = Trim(line.substr(1, line.size() - 2));
            const std::string lowered = Lower(header);
            if (!sectionsSeen.insert(lowered).second) {
                return fail(lineNo, "", "section [" + header + "] appears twice");
            }
            keysSeen.clear();
            if (lowered == "bus") {
                section = kBus;
            } else if (lowered.rfind("device", 0) == 0 && lowered.size() > 6 &&
                       (lowered[6] == ' ' || lowered[6] == '\t')) {
                section = kDevice;
                DeviceSection device;
                device.config.name = Trim(header.substr(6));
                device.line = lineNo;
                devices.push_back(device);
            } else {
                return fail(lineNo, "",
                            "unknown section [" + header + "]; expected [bus] or [device NAME]");
            }
            continue;
        }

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
                DeviceSection& device = devices.back();
                SetDeviceKey(device.config, device.hasFactory, key, value);
                if (key == "address") device.hasAddress = true;
                if (key == "values") device.valuesLine = lineNo;
            }
        } catch (const BadValue& bad) {
            return fail(lineNo, key, bad.message);
        }
    }

    for (DeviceSection& device : devices) {
        if (!device.hasAddress) {
            try {
                device.config.address = Address(device.config.name);
            } catch (const BadValue&) {
                return fail(device.line, "",
                            "device '" + device.config.name +
                                "' needs an address key (its name is not an address)");
            }
        }
        if (!device.hasFactory) device.config.factoryAddress = device.config.address;
        const SimDevice probe(device.config, bus.addressRegister);
        for (const auto& entry : device.config.values) {
            if (!probe.HasRegister(entry.first)) {
                return fail(device.valuesLine, "values",
                            "register " + std::to_string(entry.first) + " of device '" +
                                device.config.name + "' is not in its map; add it to registers");
            }
        }
        bus.devices.push_back(device.config);
    }
    if (std::string problem = CheckBusConfig(bus); !problem.empty()) {
        *error = name + ": " + problem;
        return false;
    }
    *config = std::move(bus);
    return true;
}

bool LoadSimConfig(const std::string& path, BusConfig* config, std::string* error) {
    auto cannotRead = [&](int code) {
        *error = path + ": cannot read: " + std::strerror(code);
        return false;
    };
    // Only a regular file is a config: a folder would read as an empty line,
    // and a FIFO or a device could block or never end. Checked before the
    // open, so that no device is opened, and again on the descriptor.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return cannotRead(errno);
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file (" + FileKind(info.st_mode) + ")";
        return false;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return cannotRead(errno);
    std::string text;
    int failure = 0;
    if (fstat(fd, &info) != 0) {
        failure = errno;
    } else if (!S_ISREG(info.st_mode)) {
        close(fd);
        *error = path + ": not a regular file (" + FileKind(info.st_mode) + ")";
        return false;
    }
    char buffer[4096];
    while (failure == 0) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failure = errno;
        }
    }
    close(fd);
    if (failure != 0) return cannotRead(failure);
    return ParseSimConfig(text, path, config, error);
}

BusConfig DemoConfig() {
    BusConfig config;
    std::string error;
    // The built-in text is checked by the tests; a failure here is a build defect.
    if (!ParseSimConfig(DemoConfigText(), "demo.ini", &config, &error))
        throw std::logic_error(error);
    return config;
}
