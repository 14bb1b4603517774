// The address scan behind "Начать".
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "modbus/StatusBlock.h"
#include "operations/DeviceOperations.h"
#include "operations/OperationSupport.h"
#include "settings/IniFile.h"
#include "settings/PortMap.h"

namespace {

// The number request's line in MainScanResult. The text for "no answer" has
// never had a blank before the hyphen; lists compared against older scans
// rely on it.
std::string NumberRequestLine(int address, ModbusStatus status) {
    const char* head = status == msNoAnswer ? " : запрос номера- " : " : запрос номера - ";
    return std::to_string(address) + head + ModbusStatusText(status);
}

// The status request's journal line for a failed read; the first two
// outcomes are worded without "регистров".
void JournalStatusFailure(OperationJournal& journal, ModbusStatus status) {
    const char* what =
        (status == msIoError || status == msLogicalError) ? "запрос" : "запрос регистров";
    journal.Write("[DEBUG] ScanProcess : %s [1150:1160] - %s \n", what, ModbusStatusText(status));
}

}  // namespace

ScanRecord DeviceOperations::Scan(const ScanRange& range, ScanListener& listener) {
    const int first = range.first;
    const int last = range.last;
    ScanRecord record;
    record.settings = settings_;
    record.from = first;
    record.to = last;
    // Every list line goes to the listener and into the record alike.
    const auto addLine = [&](ResultList list, const std::string& line) {
        listener.ScanLine(list, line);
        std::vector<std::string>* lines[] = {&record.mainScanResult, &record.successScan,
                                             &record.strangeScan, &record.correction};
        lines[static_cast<size_t>(list)]->push_back(line);
    };

    const auto notice = [&](const std::string& text) {
        listener.Event(text);
        record.events.push_back(text);
    };

    listener.ClearEvents();
    const bool startStored =
        WriteProfileString("scan", "start", std::to_string(first), settingsFile_);
    const bool endStored = WriteProfileString("scan", "end", std::to_string(last), settingsFile_);
    if (!startStored || !endStored) notice("Ошибка записи ini файла!");

    OperationScope scope(journal_, master_, listener, &record.events);
    notice(journal_.Open() ? "Открыт log файл" : "Ошибка открытия log файла!");
    record.started = journal_.OpenedAt();
    scope.StartNotices();
    journal_.Write("Начинаем опрос устройств\n");
    journal_.Write("%s\n", kHyphenLine);

    master_.SetStopRequested(false);
    // Fixed for the whole run, even if the settings dialog changes it meanwhile.
    const int32_t numberRegister = settings_.register_;
    const bool identify = range.identify;
    record.numberRegister = numberRegister;

    const int total = last - first + 1;
    int answered = 0;
    bool stopped = false;
    for (int address = first; address <= last; ++address) {
        listener.ScanProgress(address - first + 1, total, answered);
        const auto slave = static_cast<uint8_t>(address);

        journal_.Write("[DEBUG] ScanProcess : Опрашиваем устройство # %d\n", address);
        journal_.Write("%s\n", kHyphenLine);
        pump_.ProcessMessages();
        if (master_.StopRequested()) {
            stopped = true;
            break;
        }

        journal_.Write("[DEBUG] ScanProcess : запрашиваем номер устройства из регистра %d\n",
                       numberRegister);
        uint16_t number = 0;
        const ModbusStatus numberStatus =
            master_.ReadHoldingRegisters(slave, static_cast<uint16_t>(numberRegister), 1, &number);
        ScanEntry& entry = record.entries.emplace_back();
        entry.address = address;
        entry.numberStatus = numberStatus;
        if (numberStatus == msOk) entry.number = number;
        addLine(ResultList::MainScanResult,
                numberStatus == msOk
                    ? std::to_string(address) +
                          " : запрос номера - получен номер = " + std::to_string(number)
                    : NumberRequestLine(address, numberStatus));
        bool askStatus = false;
        switch (numberStatus) {
            case msOk:
                askStatus = true;
                journal_.Write("[DEBUG] ScanProcess : Получен результат. Регистр %d = %d \n",
                               numberRegister, number);
                if (number == address) {
                    journal_.Write("[DEBUG] ScanProcess : Номера совпадают %d %d \n", address,
                                   number);
                    entry.success = true;
                    addLine(ResultList::SuccessScan,
                            std::to_string(address) +
                                " : запрос номера - получен номер = " + std::to_string(number));
                    listener.FoundNumber(number);
                } else {
                    journal_.Write("[ERROR] ScanProcess : Номера не совпадают %d %d \n", address,
                                   number);
                    entry.strange = true;
                    addLine(
                        ResultList::StrangeScan,
                        std::to_string(address) + " : получен номер - " + std::to_string(number));
                }
                break;
            case msLogicalError:
            case msBadAnswer:
                askStatus = true;
                entry.strange = true;
                addLine(ResultList::StrangeScan,
                        std::to_string(address) + " : " + ModbusStatusText(numberStatus));
                break;
            default:
                break;
        }
        if (askStatus) ++answered;

        // A gateway that takes no connection takes none for the next address
        // either: one notice with the reason instead of every address's
        // time-out.
        const PortFailure& failure = master_.LastPortFailure();
        if (numberStatus == msIoError && failure.result == trOpenFailed && failure.gateway) {
            const std::string reason =
                GatewayFailureText(SerialDevicePath(settings_.port, settingsFile_), failure);
            journal_.Write("[ERROR] ScanProcess : %s\n", reason.c_str());
            notice(reason);
            break;
        }

        pump_.ProcessMessages();
        if (master_.StopRequested()) {
            stopped = true;
            break;
        }

        if (askStatus) {
            journal_.Write("[DEBUG] ScanProcess : запрашиваем регистры 1150-1160  (11 штук)\n");
            uint16_t status[kStatusCount] = {};
            const ModbusStatus blockStatus =
                master_.ReadHoldingRegisters(slave, kStatusFirst, kStatusCount, status);
            entry.statusStatus = blockStatus;
            if (blockStatus == msOk) {
                std::array<uint16_t, kStatusCount> values{};
                std::copy(std::begin(status), std::end(status), values.begin());
                entry.status = values;
                journal_.Write("[DEBUG] ScanProcess : Получен результат.\n");
                journal_.Write("[DEBUG] ScanProcess : Регистры [1150-1160]=");
                std::string joined;
                for (uint16_t i = 0; i < kStatusCount; ++i) {
                    journal_.Write("[%d]", status[i]);
                    if (i > 0) joined += ':';
                    joined += std::to_string(status[i]);
                }
                journal_.Write("\n");
                addLine(ResultList::MainScanResult,
                        std::to_string(address) + " : запрос [1150:1160]= [" + joined + "]");
                // Only 1150 and 1151 mark a device; 1152..1160 are shown, not judged.
                if (status[0] != 0 || status[1] != 0) {
                    entry.correction = true;
                    addLine(ResultList::Correction,
                            std::to_string(address) + " : значения [" + joined + "]");
                    listener.NeedsCorrection(address);
                }
            } else {
                JournalStatusFailure(journal_, blockStatus);
                addLine(ResultList::MainScanResult, std::to_string(address) +
                                                        " : запрос [1150:1160] - " +
                                                        ModbusStatusText(blockStatus));
            }
        }

        journal_.Write("%s\n", kHyphenLine);
        pump_.ProcessMessages();
    }

    // Who the devices are comes after the scan, whose lists and lines stay
    // as they are.
    if (identify && !stopped && !master_.StopRequested()) IdentifyAnswered(record);

    // A Stop during the last address's status request ends no loop, but the
    // scan was stopped all the same.
    record.stopped = stopped || master_.StopRequested();
    // The gateway's connection ends before the block does: what its port
    // tells at the close (stray answers it dropped) belongs in the block.
    master_.KeepConnections(false);
    journal_.Close();
    master_.SetStopRequested(false);
    return record;
}
