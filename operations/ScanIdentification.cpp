// The identification of the devices a scan found, after the scan.
#include <cctype>
#include <string>

#include "modbus/ModbusSession.h"
#include "operations/DeviceOperations.h"
#include "operations/Identification.h"
#include "operations/OperationSupport.h"
#include "settings/IniFile.h"

namespace {

// The number request was answered at all: the device is there, whatever it
// answered (the addresses a scan asks the status block of).
bool Answered(const ScanEntry& entry) {
    return entry.numberStatus == msOk || entry.numberStatus == msLogicalError ||
           entry.numberStatus == msBadAnswer;
}

}  // namespace

bool ScanIdentifies(const std::string& settingsFile) {
    std::string value = GetProfileString("scan", "identify", settingsFile).value_or("");
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return value == "yes" || value == "true" || value == "1";
}

void DeviceOperations::IdentifyAnswered(ScanRecord& record) {
    record.identified = true;
    journal_.Write("[DEBUG] ScanIdentify : идентификация ответивших устройств\n");
    // One port for all of them, as a register session has.
    ModbusSession session(master_);
    for (ScanEntry& entry : record.entries) {
        if (!Answered(entry)) continue;
        pump_.ProcessMessages();
        if (master_.StopRequested()) break;
        const DeviceIdentity identity =
            IdentifyDevice(session, static_cast<uint8_t>(entry.address));
        entry.identity = identity;
        if (identity.end == ieFailed) {
            journal_.Write("[ERROR] ScanIdentify : устройство # %d: %s\n", entry.address,
                           identity.text.c_str());
        } else {
            journal_.Write("[DEBUG] ScanIdentify : устройство # %d: %s\n", entry.address,
                           IdentitySummary(identity).c_str());
        }
        if (identity.reply.status == msAborted) break;
    }
    // Told apart in the exports from the addresses where nobody answered.
    for (ScanEntry& entry : record.entries)
        entry.identityNotAsked = Answered(entry) && !entry.identity;
    session.Close();
    journal_.Write("%s\n", kHyphenLine);
}
