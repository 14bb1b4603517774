// Fuzzes mbsim's config file reader (sim/SimIni.h) with arbitrary text.
//
// ParseSimConfig must never crash, and:
//  - a refusal names the file and a line of the text, in the documented form
//    "fuzz.ini:N: ..." with N from 1 to the number of lines, followed by a
//    message, and leaves the config it was given unchanged;
//  - an accepted config is one the bus can serve: CheckBusConfig finds
//    nothing, a DeviceBus is made from it without an exception, and every
//    device answers a read of its address register (or is silent).
// A broken rule aborts, which the fuzzer reports as a crash.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "sim/DeviceBus.h"
#include "sim/SimAnswer.h"
#include "sim/SimIni.h"

namespace {

void Require(bool condition, const char* what, const std::string& detail = "") {
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s %s\n", what, detail.c_str());
        std::abort();
    }
}

// The number of lines std::getline finds in `text`.
size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    if (!text.empty() && text.back() != '\n') ++lines;
    return lines;
}

void CheckRefusal(const std::string& text, const std::string& error) {
    const std::string prefix = "fuzz.ini:";
    Require(error.rfind(prefix, 0) == 0, "a refusal names the file:", error);
    size_t pos = prefix.size();
    size_t line = 0;
    size_t digits = 0;
    while (pos < error.size() && error[pos] >= '0' && error[pos] <= '9' && digits < 12) {
        line = line * 10 + static_cast<size_t>(error[pos] - '0');
        ++pos;
        ++digits;
    }
    Require(digits > 0 && pos < error.size() && error[pos] == ':', "a refusal names a line:", error);
    Require(line >= 1 && line <= LineCount(text), "the line named is one of the text's:", error);
    Require(error.size() > pos + 2 && error.compare(pos, 2, ": ") == 0,
            "a message follows the line:", error);
}

void CheckServable(const BusConfig& config) {
    Require(CheckBusConfig(config).empty(), "an accepted config is servable:",
            CheckBusConfig(config));
    try {
        DeviceBus bus(config);
        for (const DeviceConfig& device : config.devices) {
            const uint16_t reg = config.addressRegister;
            const std::vector<uint8_t> request =
                MakeFrame(device.address, {0x03, static_cast<uint8_t>(reg >> 8),
                                           static_cast<uint8_t>(reg), 0x00, 0x01});
            const BusReply reply = bus.Handle(request.data(), request.size());
            Require(reply.fate == RequestFate::rfAnswered || reply.fate == RequestFate::rfNoDevice,
                    "a read of the address register is answered or unheard");
        }
    } catch (const std::exception& e) {
        Require(false, "an accepted config makes a bus:", e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    BusConfig config;
    config.baud = 1234;  // a mark that a refusal must leave alone
    config.devices.emplace_back();
    config.devices.back().name = "mark";
    std::string error;
    if (ParseSimConfig(text, "fuzz.ini", &config, &error)) {
        CheckServable(config);
    } else {
        CheckRefusal(text, error);
        Require(config.baud == 1234 && config.devices.size() == 1 &&
                    config.devices[0].name == "mark",
                "a refusal leaves the config alone");
    }
    return 0;
}
