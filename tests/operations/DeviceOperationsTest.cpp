// The device operations called as the command line calls them: parameters
// in, results out, and what they tell while they run; no window anywhere.
#include "operations/DeviceOperations.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "OperationsFixture.h"
#include "operations/OperationSupport.h"
#include "settings/IniFile.h"

namespace {

using Lines = std::vector<std::string>;

// Records what a scan tells, in the order it tells it.
class ScanRecorder : public ScanListener {
public:
    // One sequence for all the callbacks, so that a test can check the order between different
    // kinds. The first word of each entry tells the kind, and the scan test filters by it.
    std::vector<std::string> told;
    void ClearEvents() override { told.push_back("clear"); }
    void Event(const std::string& line) override { told.push_back("event " + line); }
    void ScanLine(ResultList list, const std::string& line) override {
        told.push_back("list " + std::to_string(static_cast<int>(list)) + " " + line);
    }
    void FoundNumber(int number) override { told.push_back("found " + std::to_string(number)); }
    void NeedsCorrection(int address) override {
        told.push_back("correct " + std::to_string(address));
    }
};

class DeviceOperationsTest : public OperationsFixture {};

TEST_F(DeviceOperationsTest, ScanTakesItsRangeAndGivesItsRecord) {
    DeviceConfig strange = Device(2);
    // The device at address 2 gives 9 as its number, which makes its entry strange.
    strange.faults.reports = 9;
    DeviceConfig marked = Device(3);
    // This status makes the scan list device 3 for correction, though it answers with its right
    // number.
    marked.status = {0, 5};
    MakeLine({Device(1), strange, marked});
    ScanRecorder recorder;

    // The range takes in both ends, and address 4 has no device: four entries, the last without an
    // answer.
    const ScanRecord record = operations->Scan({1, 4, false}, recorder);

    EXPECT_EQ(record.from, 1);
    EXPECT_EQ(record.to, 4);
    EXPECT_FALSE(record.stopped);
    ASSERT_EQ(record.entries.size(), 4u);
    EXPECT_TRUE(record.entries[0].success);
    EXPECT_TRUE(record.entries[1].strange);
    EXPECT_TRUE(record.entries[2].correction);
    EXPECT_EQ(record.entries[3].numberStatus, msNoAnswer);
    // Device 3 counts as a success although it needs correction; device 2 answered too, but stands
    // only in the strange list.
    EXPECT_EQ(record.successScan, (Lines{"1 : запрос номера - получен номер = 1",
                                         "3 : запрос номера - получен номер = 3"}));
    EXPECT_EQ(record.strangeScan, Lines{"2 : получен номер - 9"});
    EXPECT_EQ(record.events, (Lines{"Открыт log файл"}));
    // Told as it went, each list line once and in order, after the opening.
    ASSERT_GE(recorder.told.size(), 3u);
    EXPECT_EQ(recorder.told[0], "clear");
    EXPECT_EQ(recorder.told[1], "event Открыт log файл");
    std::vector<std::string> found;
    size_t listLines = 0;
    for (const std::string& t : recorder.told) {
        if (t.rfind("found", 0) == 0 || t.rfind("correct", 0) == 0) found.push_back(t);
        if (t.rfind("list ", 0) == 0) ++listLines;
    }
    // Device 2 is not told as found, because its number does not match its address. For device 3
    // the find comes before the need for correction.
    EXPECT_EQ(found, (Lines{"found 1", "found 3", "correct 3"}));
    // The sum over the record's four lists equals the lines told, so none was left out or told
    // twice.
    EXPECT_EQ(listLines, record.mainScanResult.size() + record.successScan.size() +
                             record.strangeScan.size() + record.correction.size());
    // The window's lists were never touched: the caller shows what it likes.
    EXPECT_TRUE(view.Lines(ResultList::MainScanResult).empty());
    EXPECT_TRUE(view.logBox.empty());
    // The default of 0 differs from the expected 4, so a value that was never stored would show.
    EXPECT_EQ(GetProfileInt("scan", "end", 0, SettingsPath()), 4) << "the range is stored";
}

TEST_F(DeviceOperationsTest, ServiceOperationsTakeTheirAddressesAndGiveTheirOutcome) {
    MakeLine({Device(1), Device(5)});
    ScanRecorder events;

    const ServiceOutcome moved =
        operations->ChangeAddress(1, 9, AddressChangeKind::acGivenAddress, events);
    EXPECT_EQ(moved.status, msOk);
    EXPECT_EQ(moved.text, "запись успешно произведена");
    // The simulated device keeps its name when its address changes, so it can still be found by
    // that name and asked for the new address.
    EXPECT_TRUE(DeviceNamed("device 1").has_value());
    EXPECT_EQ(DeviceNamed("device 1")->Address(), 9);
    // Compared before the next operation runs, because the later calls add to the same recorder.
    EXPECT_EQ(events.told,
              (Lines{"clear", "event " + std::string(kHyphenLine),
                     "event Начинаем изменение номера устройства",
                     "event " + std::string(kHyphenLine), "event Заменяем устройство # 1  на # 9",
                     "event " + std::string(kHyphenLine)}));

    // Nobody answers at 42. A lost answer does not prove that the write was not carried out, and
    // the text has to say so.
    const ServiceOutcome silent = operations->FactoryReset(42, events);
    EXPECT_EQ(silent.status, msNoAnswer);
    EXPECT_EQ(silent.text, "нет ответа; устройство могло выполнить запись: ответ не получен");

    const ServiceOutcome corrected = operations->Correct(5, events);
    EXPECT_EQ(corrected.status, msOk);
    // This is the text a FakeView starts with, so finding it unchanged after three operations
    // shows that none of them set it.
    EXPECT_TRUE(view.logText == "ничего не сделано") << "the operation wrote into a window";
}

}  // namespace
