// LinkSettings: the nine communication settings, two options of the line,
// the repetition of failed requests and the pause between requests, and
// their place in settings.ini.
//
// The record is a plain value. LoadLinkSettings fills all fields from the
// file (a missing key gives that key's default); SaveLinkSettings writes the
// nine, one key at a time, each write attempted whatever the earlier ones
// did, and an option, `retries` and `gap` only where the file does not hold
// their value already, so that a file of a line without options, repeats or
// pause keeps exactly the nine keys.
// Only `retries` and `gap` are range-checked here (a value outside their
// range loads as the default, 0, as text that is no number does): each user
// of another field says how it treats unusual values.
#pragma once

#include <cstdint>
#include <string>

#include "settings/AddressRegister.h"

struct LinkSettings {
    // Values at construction; each is also the default a load gives a
    // missing key, except t15 and t35 (kDefaultT15, kDefaultT35), whose
    // values at construction the load always replaces.
    int32_t port = 3;         // serial/port: COM number, see SerialDevicePath()
    int32_t baudrate = 9600;  // serial/baudrate, bit/s
    int32_t bytesize = 8;     // serial/bytesize, data bits
    int32_t parity = 0;       // serial/parity: 0 none, 1 odd, 2 even
    int32_t stopbit = 0;      // serial/stopbit: 0 one, 1 one and a half, 2 two
    // modbus/register: holds a device's own address (`register` itself is a
    // C++ keyword).
    int32_t register_ = kDefaultAddressRegister;
    int32_t timeout = 1000;  // modbus/timeout: answer time-out, ms
    int32_t t15 = 100;       // modbus/t15: stored and edited, used nowhere else
    int32_t t35 = 500;       // modbus/t35: silence that ends an answer, ms
    // Options of the line, 0 (off) unless the file says 1.
    int32_t echo = 0;   // serial/echo: the adapter sends every request back first
    int32_t rs485 = 0;  // serial/rs485: the driver drives the transceiver by RTS
    // Timing of the requests, 0 unless the file says otherwise.
    int32_t retries = 0;  // modbus/retries: repeats of a read unanswered or
                          // answered damaged (a write goes once), kMinRetries..kMaxRetries
    int32_t gap = 0;      // modbus/gap: ms the line stays quiet between an
                          // exchange's end and the next request, kMinGapMs..kMaxGapMs

    bool operator==(const LinkSettings&) const = default;
};

// The ranges of `retries` and `gap`: a read is sent at most six times;
// ten seconds of quiet outlast any device or gateway that needs a pause.
inline constexpr int32_t kMinRetries = 0;
inline constexpr int32_t kMaxRetries = 5;
inline constexpr int32_t kMinGapMs = 0;
inline constexpr int32_t kMaxGapMs = 10000;

// The defaults of t15 and t35, which differ from their values at construction.
inline constexpr int32_t kDefaultT15 = 50;
inline constexpr int32_t kDefaultT35 = 100;

// The values a load gives to keys that settings.ini lacks: the values at
// construction, with t15 kDefaultT15 and t35 kDefaultT35.
LinkSettings LinkSettingsDefaults();

// Reads the nine keys from `file` in the order register, timeout, t15, t35,
// port, baudrate, bytesize, parity, stopbit, then the options echo and rs485,
// then retries and gap. Never fails: missing file, section or key gives the
// default, and so does a `retries` or `gap` outside its range.
LinkSettings LoadLinkSettings(const std::string& file);

// Writes the nine keys to `file`: modbus/register, timeout, t15, t35, then
// serial/port, baudrate, bytesize, parity, stopbit, as decimal text; then
// serial/echo and serial/rs485, modbus/retries and modbus/gap where the file
// reads otherwise (a stored value out of range is replaced). Every write is
// attempted. Returns true when all succeeded; a key whose write failed keeps
// its old text in the file.
bool SaveLinkSettings(const LinkSettings& settings, const std::string& file);

// Writes the three keys of the line format, serial/baudrate, parity and
// stopbit, to `file` (what the line-settings search applies), each attempted
// whatever the others did. Returns true when all succeeded; a key whose write
// failed keeps its old text in the file.
bool SaveLineFormat(const LinkSettings& settings, const std::string& file);
