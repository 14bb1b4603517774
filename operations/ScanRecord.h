// ScanRecord: what the last address scan found, address by address, as
// values a front end can export (ScanExport.h) rather than list lines to
// parse back.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "modbus/ModbusStatus.h"
#include "modbus/StatusBlock.h"
#include "operations/Identification.h"
#include "settings/AddressRegister.h"
#include "settings/LinkSettings.h"

// The four lists a scan fills.
enum class ResultList {
    MainScanResult,  // "Процесс сканирования": one line per request
    SuccessScan,     // "Успешный поиск"
    StrangeScan,     // "Странное поведение"
    Correction,      // "Требуется коррекция"
};

// One polled address.
struct ScanEntry {
    int address = 0;
    ModbusStatus numberStatus = msUnknownError;
    std::optional<uint16_t> number;  // the number read, on msOk
    // The status request, when one was made; its values on msOk.
    std::optional<ModbusStatus> statusStatus;
    std::optional<std::array<uint16_t, kStatusCount>> status;  // the status block
    bool success = false;                            // listed under "Успешный поиск"
    bool strange = false;     // listed under "Странное поведение"
    bool correction = false;  // listed under "Требуется коррекция"
    // Who the device is, when the scan identified the devices that answered.
    std::optional<DeviceIdentity> identity;
    // The device answered, but Stop ended the identification before it was
    // asked who it is (`identity` is empty).
    bool identityNotAsked = false;
};

struct ScanRecord {
    std::tm started{};      // local time the scan began
    LinkSettings settings;  // the settings in effect when it began
    int32_t numberRegister = kDefaultAddressRegister;
    int from = 0;
    int to = 0;
    bool stopped = false;
    // The devices that answered were identified after the scan ([scan]
    // identify=yes): the exports carry the identification.
    bool identified = false;
    std::vector<ScanEntry> entries;  // the addresses polled, in order
    // The four result lists as the window shows them, line for line.
    std::vector<std::string> mainScanResult, successScan, strangeScan, correction;
    // The scan's notices of the event box ("Открыт log файл", ...).
    std::vector<std::string> events;
};
