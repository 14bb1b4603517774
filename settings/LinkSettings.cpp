#include "settings/LinkSettings.h"

#include <cstddef>
#include <iterator>

#include "settings/IniFile.h"

namespace {

constexpr const char* kSerialSection = "serial";
constexpr const char* kModbusSection = "modbus";

struct Entry {
    const char* section;
    const char* key;
    int32_t value;
};

// Writes every entry, even after a failure, so that one bad write does not
// keep the others from being stored. True when all were written.
bool WriteEntries(const Entry* entries, size_t count, const std::string& file) {
    bool allWritten = true;
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries[i];
        if (!WriteProfileString(e.section, e.key, std::to_string(e.value), file)) {
            allWritten = false;
        }
    }
    return allWritten;
}

// The integer of section/key when it lies in low..high, else `defaultValue`.
int32_t RangedProfileInt(const char* section, const char* key, int32_t defaultValue, int32_t low,
                         int32_t high, const std::string& file) {
    const int32_t value = GetProfileInt(section, key, defaultValue, file);
    return value >= low && value <= high ? value : defaultValue;
}

}  // namespace

LinkSettings LinkSettingsDefaults() {
    LinkSettings d;
    d.t15 = kDefaultT15;
    d.t35 = kDefaultT35;
    return d;
}

LinkSettings LoadLinkSettings(const std::string& file) {
    const LinkSettings d = LinkSettingsDefaults();
    LinkSettings s;
    s.register_ = GetProfileInt(kModbusSection, "register", d.register_, file);
    s.timeout = GetProfileInt(kModbusSection, "timeout", d.timeout, file);
    s.t15 = GetProfileInt(kModbusSection, "t15", d.t15, file);
    s.t35 = GetProfileInt(kModbusSection, "t35", d.t35, file);
    s.port = GetProfileInt(kSerialSection, "port", d.port, file);
    s.baudrate = GetProfileInt(kSerialSection, "baudrate", d.baudrate, file);
    s.bytesize = GetProfileInt(kSerialSection, "bytesize", d.bytesize, file);
    s.parity = GetProfileInt(kSerialSection, "parity", d.parity, file);
    s.stopbit = GetProfileInt(kSerialSection, "stopbit", d.stopbit, file);
    s.echo = GetProfileInt(kSerialSection, "echo", d.echo, file);
    s.rs485 = GetProfileInt(kSerialSection, "rs485", d.rs485, file);
    // Out of range is no value at all: a hand-edited retries=100 must not
    // turn every silent address of a scan into a hundred time-outs.
    s.retries =
        RangedProfileInt(kModbusSection, "retries", d.retries, kMinRetries, kMaxRetries, file);
    s.gap = RangedProfileInt(kModbusSection, "gap", d.gap, kMinGapMs, kMaxGapMs, file);
    return s;
}

bool SaveLinkSettings(const LinkSettings& s, const std::string& file) {
    // modbus before serial: a new file gets its sections in this order.
    const Entry entries[] = {
        {kModbusSection, "register", s.register_},
        {kModbusSection, "timeout", s.timeout},
        {kModbusSection, "t15", s.t15},
        {kModbusSection, "t35", s.t35},
        {kSerialSection, "port", s.port},
        {kSerialSection, "baudrate", s.baudrate},
        {kSerialSection, "bytesize", s.bytesize},
        {kSerialSection, "parity", s.parity},
        {kSerialSection, "stopbit", s.stopbit},
    };
    bool allWritten = WriteEntries(entries, std::size(entries), file);
    // The options, repeats and pause go in only when they change what the
    // file says, so a file of a plain line gets no keys it never had.
    // Each reads as its default when absent.
    const LinkSettings d = LinkSettingsDefaults();
    const struct {
        Entry entry;
        int32_t absent;  // what the load gives when the file lacks the key
    } options[] = {{{kSerialSection, "echo", s.echo}, d.echo},
                   {{kSerialSection, "rs485", s.rs485}, d.rs485},
                   {{kModbusSection, "retries", s.retries}, d.retries},
                   {{kModbusSection, "gap", s.gap}, d.gap}};
    for (const auto& [e, absent] : options) {
        const int32_t stored = GetProfileInt(e.section, e.key, absent, file);
        if (stored != e.value &&
            !WriteProfileString(e.section, e.key, std::to_string(e.value), file)) {
            allWritten = false;
        }
    }
    return allWritten;
}

bool SaveLineFormat(const LinkSettings& s, const std::string& file) {
    const Entry entries[] = {
        {kSerialSection, "baudrate", s.baudrate},
        {kSerialSection, "parity", s.parity},
        {kSerialSection, "stopbit", s.stopbit},
    };
    return WriteEntries(entries, std::size(entries), file);
}
