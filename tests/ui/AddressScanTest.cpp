/*
 * Runs address scans over a simulated Modbus line of sound and faulty devices and checks what the
 * operator sees, what the journal holds and what can be exported. A test describes its devices,
 * builds the line with MakeLine, starts the scan by its button and then compares the lists,
 * selectors, event box and request count kept by the fake view and line. Faults and settings are
 * in place before the scan starts, while stop presses and register changes come from callbacks
 * during it. The expected journal is rebuilt from the same device configurations, so its bytes
 * follow the simulated faults.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakePort.h"
#include "OperationsFixture.h"
#include "operations/ScanExport.h"
#include "settings/PortMap.h"

namespace {

// The attribute lets the compiler check the arguments against the format. It sits on a declaration
// of its own because GCC does not take it in this place on a definition.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // Longer text would be cut to 511 characters and still be terminated, so a line built here has
    // to stay below that.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Decimal bytes in brackets, as the journal prints a packet: bytes 1 and 3 give "[1][3]".
std::string Dump(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) text += "[" + std::to_string(b) + "]";
    return text;
}

// Exchanges the two bytes: 1000 is 0x03E8 and becomes 0xE803, 59395. The shift is done in int, and
// the cast drops what went above 16 bits.
uint16_t Swapped(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }

// The search goes on one character after each hit, so overlapping matches count too. No match
// gives 0.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The lines the Modbus layer writes for one read of `count` registers from
// `first` at `slave`, as the master's documentation gives them, for an answer
// `sent` by the device (nullopt: silence).
std::string ReadTrace(uint8_t slave, uint16_t first, uint16_t count,
                      const std::optional<std::vector<uint8_t>>& sent) {
    // Register and count go out high byte first. Reading 11 registers from 1150 at slave 1 starts
    // with the bytes 1, 3, 4, 126, 0, 11.
    const std::vector<uint8_t> request =
        MakeFrame(slave, {0x03, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first),
                          static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)});
    std::string t = "[DEBUG] ReadHoldingRegisters: ---------------------------------- \n";
    // The trace shows both numbers a second time with their bytes exchanged; a count of 1 appears
    // as 256.
    t +=
        Format("[DEBUG] ReadHoldingRegisters: base = %d count = %d base_rev = %d count_rev = %d \n",
               first, count, Swapped(first), Swapped(count));
    t += "[DEBUG] ModbusDataTransmitting: ---------------------------------- \n"
         "[DEBUG] ModbusDataTransmitting: порт открыт успешно \n"
         "[DEBUG] ModbusDataTransmitting: сформирован пакет запроса \n"
         "[DEBUG] ModbusDataTransmitting: " +
         Dump(request) +
         "\n"
         "[DEBUG] ModbusDataTransmitting: попытка отправить пакет в порт \n"
         "[DEBUG] ModbusDataTransmitting: пакет отправлен в порт успешно \n"
         "[DEBUG] ModbusDataTransmitting: ожидаем ответа от устройства \n";
    // Stays false on silence, which keeps the register step further down from looking into an
    // empty answer.
    bool crcOk = false;
    if (!sent) {
        t += "[ERROR] ModbusDataTransmitting: нет ответа (достигнут таймаут ожидания) \n";
    } else {
        const std::vector<uint8_t>& a = *sent;
        t += "[DEBUG] ModbusDataTransmitting: получен пакет\n";
        t += "[DEBUG] ModbusDataTransmitting: " + Dump(a) + "\n";
        // The checksum covers everything but the last two bytes. These hold it low byte first, so
        // the received value is the first of them plus 256 times the second. An answer must have
        // at least two bytes.
        const int computed = Crc16(a.data(), static_cast<uint32_t>(a.size() - 2));
        const int received = a[a.size() - 2] + 256 * a[a.size() - 1];
        crcOk = computed == received;
        // Both formats take the same two numbers, computed first, so a damaged answer is traced
        // with the pair that differs.
        t += Format(crcOk ? "[DEBUG] ModbusDataTransmitting: CRC совпадают %d %d\n"
                          : "[ERROR] ModbusDataTransmitting: CRC error %d %d\n",
                    computed, received);
    }
    t += "[DEBUG] ModbusDataTransmitting: ---------------------------------- \n";
    // Values are printed only for an intact answer to function 3. An exception comes back as 0x83
    // and has no registers, though its checksum is right. The order of the conditions matters:
    // crcOk being true implies that there is an answer.
    if (crcOk && (*sent)[1] == 0x03) {
        t += "[DEBUG] ReadHoldingRegisters: значения регистров : ";
        for (uint16_t i = 0; i < count; ++i) {
            // Address, function and byte count take bytes 0 to 2, so register i lies in bytes 3 +
            // 2i and 4 + 2i, high byte first. The second register is in bytes 5 and 6.
            t += "[" + std::to_string((*sent)[3 + 2 * i] * 256 + (*sent)[4 + 2 * i]) + "]";
        }
        t += "\n";
    }
    return t + "[DEBUG] ReadHoldingRegisters: ---------------------------------- \n";
}

// What `device` puts on the line for the answer PDU `pdu`.
std::vector<uint8_t> Sent(const DeviceConfig& device, const std::vector<uint8_t>& pdu) {
    // The same shaping with the device's faults gives the damaged bytes the journal should show.
    // Only the first piece is used, and at() throws when there is none, so silence has to be
    // passed to ReadTrace as nullopt instead.
    const auto pieces = ShapeAnswer(MakeFrame(device.address, pdu), device.faults);
    return pieces.at(0).bytes;
}

// Builds the PDU of a good answer: the function, the number of data bytes, then each value high
// byte first. The value 7 gives 3, 2, 0, 7. The byte count is cut to eight bits, so it holds for
// up to 127 values.
std::vector<uint8_t> ReadAnswer(const std::vector<uint16_t>& values) {
    std::vector<uint8_t> pdu = {0x03, static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) {
        pdu.push_back(static_cast<uint8_t>(v >> 8));
        pdu.push_back(static_cast<uint8_t>(v));
    }
    return pdu;
}

// Adds a ready mixed line and leftover results to the common fixture. The parameterised stop and
// range tests derive from it to use the same helpers.
class AddressScanTest : public OperationsFixture {
protected:
    // One line with every kind of device the scan tells apart.
    std::vector<DeviceConfig> MixedLine() {
        // The status values fill the block from register 1150 upwards; registers that are not
        // named read as 0. So {0, 0, 4} puts the 4 into 1152.
        DeviceConfig good = Device(1);  // 1152 is not judged, only shown
        good.status = {0, 0, 4};
        DeviceConfig otherNumber = Device(2);  // reports 7 and needs correction (1150)
        otherNumber.faults.reports = 7;
        otherNumber.status = {9};
        DeviceConfig needsCorrection = Device(3);  // 1151 set
        needsCorrection.status = {0, 5};
        DeviceConfig refusing = Device(4);  // exception to the number request
        refusing.faults.numberException = 2;
        DeviceConfig silent = Device(5);
        silent.faults.silent = true;
        DeviceConfig badCrc = Device(6);
        badCrc.faults.badCrc = true;
        return {good, otherNumber, needsCorrection, refusing, silent, badCrc};
    }

    // Leftovers of an earlier scan and operation, which a scan must clear.
    void FillStaleResults() {
        // The numbers 99 and 98 below belong to no device of the tests that use these leftovers,
        // so an entry that survives a scan is easy to see.
        for (ResultList l : {ResultList::MainScanResult, ResultList::SuccessScan,
                             ResultList::StrangeScan, ResultList::Correction}) {
            view.Lines(l) = {"stale"};
        }
        view.combos[Selector::SetSlaveIdNumber] = {{"99"}, 0};
        view.combos[Selector::SetCorrectionId] = {{"98"}, 0};
        view.logText = "запись успешно произведена";
        view.logBox = {"stale notice"};
    }
};

// A gateway's exceptions 0x0B (the device did not answer) and 0x0A (no path
// to it) speak for an address where no device answered: listed exactly as a
// time-out, in no other list, and no status block asked for.
TEST_F(AddressScanTest, GatewayExceptionsAreListedAsSilence) {
    // The exception is set for the number request alone. The status block could still be read, so
    // its absence from the list shows that the scan did not ask for it.
    DeviceConfig noAnswer = Device(2);
    noAnswer.faults.numberException = 0x0B;
    DeviceConfig noPath = Device(3);
    noPath.faults.numberException = 0x0A;
    DeviceConfig silent = Device(4);
    silent.faults.silent = true;
    MakeLine({Device(1), noAnswer, noPath, silent});

    Scan(1, 4);

    using Lines = std::vector<std::string>;
    // Address 1 has two lines, number and status block. Each of the other three has a single line,
    // worded alike for both exceptions and for the real time-out.
    EXPECT_EQ(
        view.Lines(ResultList::MainScanResult),
        (Lines{"1 : запрос номера - получен номер = 1",
               "1 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]", "2 : запрос номера- нет ответа",
               "3 : запрос номера- нет ответа", "4 : запрос номера- нет ответа"}));
    EXPECT_EQ(view.Lines(ResultList::SuccessScan),
              (Lines{"1 : запрос номера - получен номер = 1"}));
    EXPECT_TRUE(view.Lines(ResultList::StrangeScan).empty());
    EXPECT_TRUE(view.Lines(ResultList::Correction).empty());
    EXPECT_EQ(view.combos[Selector::SetSlaveIdNumber], (FakeView::Combo{{"1"}, 0}));
    // The lists no longer tell the three cases apart, but the journal does: it names exceptions 11
    // and 10, the decimal forms of 0x0B and 0x0A.
    const std::string journal = JournalText();
    EXPECT_NE(journal.find("[ERROR] ReadHoldingRegisters: исключение 11: шлюз: устройство не "
                           "ответило \n"),
              std::string::npos)
        << journal;
    EXPECT_NE(journal.find("[ERROR] ReadHoldingRegisters: исключение 10: шлюз: нет пути к "
                           "устройству \n"),
              std::string::npos);
}

TEST_F(AddressScanTest, SortsEveryKindOfDeviceAndJournalsEachStep) {
    // Kept beyond MakeLine because the expected journal below needs each device's address and
    // faults again.
    const std::vector<DeviceConfig> devices = MixedLine();
    MakeLine(devices);
    FillStaleResults();

    Scan(1, 6);

    using Lines = std::vector<std::string>;
    EXPECT_EQ(view.Lines(ResultList::MainScanResult),
              (Lines{"1 : запрос номера - получен номер = 1",
                     "1 : запрос [1150:1160]= [0:0:4:0:0:0:0:0:0:0:0]",
                     "2 : запрос номера - получен номер = 7",
                     "2 : запрос [1150:1160]= [9:0:0:0:0:0:0:0:0:0:0]",
                     "3 : запрос номера - получен номер = 3",
                     "3 : запрос [1150:1160]= [0:5:0:0:0:0:0:0:0:0:0]",
                     "4 : запрос номера - логическая ошибка",
                     "4 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]",
                     "5 : запрос номера- нет ответа", "6 : запрос номера - некорректный ответ",
                     "6 : запрос [1150:1160] - некорректный ответ"}));
    // Success means that the reported number equals the address, whatever the status says: device
    // 3 is listed here although it needs correction.
    EXPECT_EQ(
        view.Lines(ResultList::SuccessScan),
        (Lines{"1 : запрос номера - получен номер = 1", "3 : запрос номера - получен номер = 3"}));
    // Address 4 refuses the number request and address 6 answers damaged, yet both are still asked
    // for the status block. Only the silent address 5 is left after one request.
    EXPECT_EQ(view.Lines(ResultList::StrangeScan),
              (Lines{"2 : получен номер - 7", "4 : логическая ошибка", "6 : некорректный ответ"}));
    // A value other than 0 in 1150 or 1151 leads here, also for device 2 with its foreign number.
    // Device 1 has its 4 in 1152 and stays out.
    EXPECT_EQ(view.Lines(ResultList::Correction), (Lines{"2 : значения [9:0:0:0:0:0:0:0:0:0:0]",
                                                         "3 : значения [0:5:0:0:0:0:0:0:0:0:0]"}));
    // The selectors offer the addresses from the success and correction lists, with the first one
    // selected. Device 2 is offered under its address, not under the 7 it reports.
    EXPECT_EQ(view.combos[Selector::SetSlaveIdNumber], (FakeView::Combo{{"1", "3"}, 0}));
    EXPECT_EQ(view.combos[Selector::SetCorrectionId], (FakeView::Combo{{"2", "3"}, 0}));
    EXPECT_EQ(view.logText, "ничего не сделано");
    EXPECT_EQ(view.logBox, (Lines{"Открыт log файл"}));
    EXPECT_TRUE(view.messages.empty());
    EXPECT_EQ(GetProfileInt("scan", "start", 0, SettingsPath()), 1);
    EXPECT_EQ(GetProfileInt("scan", "end", 0, SettingsPath()), 6);

    // Buttons off during every wait, on again afterwards; progress before each
    // address with the devices that answered so far.
    EXPECT_TRUE(view.buttonsEnabled);
    // An empty record would let the loop below pass without checking anything.
    ASSERT_FALSE(view.buttonsAtWait.empty());
    for (bool enabled : view.buttonsAtWait) EXPECT_FALSE(enabled);
    // Each entry is the address, the last address and the devices heard before it. The exception
    // from 4 counts as an answer, so address 5 starts with 4; the silence at 5 adds nothing, so 6
    // starts with 4 as well.
    EXPECT_EQ(view.progress,
              (std::vector<std::array<int, 3>>{
                  {1, 6, 0}, {2, 6, 1}, {3, 6, 2}, {4, 6, 3}, {5, 6, 4}, {6, 6, 4}}));
    EXPECT_FALSE(ops->LastScanStopped());
    EXPECT_FALSE(ops->LastServiceStatus().has_value());
    EXPECT_FALSE(master->StopRequested());

    const std::vector<uint16_t> zeros(11, 0);
    // Pads the values to the eleven registers 1150 to 1160, so a test names only the leading ones.
    auto status = [](std::vector<uint16_t> head) {
        head.resize(11, 0);
        return head;
    };
    // Journal text for the first half of an address: its heading, the announcement and the trace
    // of the read of register 1000. It ends before the verdict, which differs between devices and
    // is added by the caller.
    const auto number = [&](int i, std::optional<std::vector<uint8_t>> sent) {
        return "[DEBUG] ScanProcess : Опрашиваем устройство # " + std::to_string(i) + "\n" +
               kHyphens + "[DEBUG] ScanProcess : запрашиваем номер устройства из регистра 1000\n" +
               ReadTrace(static_cast<uint8_t>(i), 1000, 1, sent);
    };
    // The second half, the read of the status block. Silent addresses have no such part.
    const auto block = [&](int i, std::optional<std::vector<uint8_t>> sent) {
        return "[DEBUG] ScanProcess : запрашиваем регистры 1150-1160  (11 штук)\n" +
               ReadTrace(static_cast<uint8_t>(i), 1150, 11, sent);
    };
    // Written after a status block that was read intact, also when the number request before it
    // failed, as at address 4.
    const auto registers = [](const std::vector<uint16_t>& v) {
        std::string line =
            "[DEBUG] ScanProcess : Получен результат.\n"
            "[DEBUG] ScanProcess : Регистры [1150-1160]=";
        for (uint16_t x : v) line += "[" + std::to_string(x) + "]";
        return line + "\n";
    };
    // The whole journal is built in order and compared as one text, so an extra, missing or
    // misplaced line fails the test.
    std::string expected = std::string(kBanner) + "Начинаем опрос устройств\n" + kHyphens;
    expected += number(1, Sent(devices[0], ReadAnswer({1}))) +
                "[DEBUG] ScanProcess : Получен результат. Регистр 1000 = 1 \n"
                "[DEBUG] ScanProcess : Номера совпадают 1 1 \n" +
                block(1, Sent(devices[0], ReadAnswer(status({0, 0, 4})))) +
                registers(status({0, 0, 4})) + kHyphens;
    expected += number(2, Sent(devices[1], ReadAnswer({7}))) +
                "[DEBUG] ScanProcess : Получен результат. Регистр 1000 = 7 \n"
                "[ERROR] ScanProcess : Номера не совпадают 2 7 \n" +
                block(2, Sent(devices[1], ReadAnswer(status({9})))) + registers(status({9})) +
                kHyphens;
    expected += number(3, Sent(devices[2], ReadAnswer({3}))) +
                "[DEBUG] ScanProcess : Получен результат. Регистр 1000 = 3 \n"
                "[DEBUG] ScanProcess : Номера совпадают 3 3 \n" +
                block(3, Sent(devices[2], ReadAnswer(status({0, 5})))) + registers(status({0, 5})) +
                kHyphens;
    // 0x83 is function 3 with the high bit set, followed by exception code 2. The trace has a
    // matching checksum but no register line, and there is no verdict about the number.
    expected += number(4, Sent(devices[3], {0x83, 0x02})) +
                block(4, Sent(devices[3], ReadAnswer(zeros))) + registers(zeros) + kHyphens;
    // After silence the address is closed at once, with no status request.
    expected += number(5, std::nullopt) + kHyphens;
    // The device does send its number 6, but the damaged checksum keeps it from being used. The
    // trace shows the bytes and both checksums, and no values follow.
    expected += number(6, Sent(devices[5], ReadAnswer({6}))) +
                block(6, Sent(devices[5], ReadAnswer(zeros))) +
                "[DEBUG] ScanProcess : запрос регистров [1150:1160] - некорректный ответ \n" +
                kHyphens;
    EXPECT_EQ(JournalText(), expected);
}

TEST_F(AddressScanTest, SecondScanAppendsItsOwnBlockAndForgetsTheFirstResults) {
    MakeLine(MixedLine());
    Scan(1, 3);
    // Address 5 is silent, so this scan adds to no list but the main one. Anything found in the
    // others would be left from the first scan.
    Scan(5, 5);
    EXPECT_EQ(view.Lines(ResultList::MainScanResult),
              (std::vector<std::string>{"5 : запрос номера- нет ответа"}));
    EXPECT_TRUE(view.Lines(ResultList::SuccessScan).empty());
    EXPECT_TRUE(view.Lines(ResultList::Correction).empty());
    EXPECT_EQ(view.combos[Selector::SetSlaveIdNumber], FakeView::Combo{});
    EXPECT_EQ(view.combos[Selector::SetCorrectionId], FakeView::Combo{});
    const std::string own = OwnLines(JournalText());
    // One banner at the very start and another further on: the second scan wrote behind the first
    // and did not replace it.
    EXPECT_EQ(own.find(kBanner), 0u);
    EXPECT_NE(own.find(kBanner, 1), std::string::npos);
    EXPECT_EQ(GetProfileInt("scan", "start", 0, SettingsPath()), 5);
}

// Stop is seen at the two checks of each address and inside every wait.
struct StopCase {
    // Also used as the suffix of the test name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    uint32_t delayedRequests;  // answers of these requests of device 1 come late
    bool stopAtFirstTurn;      // else Stop is pressed in the wait for the last request
    int to;
    // The lines expected in the main list at the moment the scan ends.
    std::vector<std::string> listed;
    std::string ownJournal;  // after the banner and the start lines
    // Serves as the trigger as well: without stopAtFirstTurn, Stop is pressed once this many
    // requests have gone out.
    size_t requests;         // requests sent in all
};

// Lets GoogleTest show the name of a failed case instead of the raw bytes of the struct.
void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class ScanStopTest : public AddressScanTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ScanStopTest, EndsWhereTheScanLooksAtTheFlag) {
    const StopCase& c = GetParam();
    // Only the answers of the chosen requests are late. A delay on every answer would hold up the
    // number request too, and the status cases would not get past it normally.
    DeviceConfig slow = Device(1);
    slow.faults.answerFaultsOn = c.delayedRequests;
    slow.faults.delayMs = 2000;
    MakeLine({slow, Device(2)});
    auto press = [this] { ops->StopScanBtnClick(); };
    // Pressed while messages are processed, before anything is sent, so the scan ends with the
    // heading of address 1 and 0 requests.
    if (c.stopAtFirstTurn) {
        view.onProcessMessages = press;
    } else {
        // Only the wait for the delayed answer: a prompt answer waits too,
        // for the silence that ends it.
        view.onWait = [this, press, &c] {
            // In the status cases c.requests is 2. The waits of the number request see 1 and do
            // nothing; the press falls into the wait for the second request.
            if (Requests() == c.requests) press();
        };
    }

    Scan(1, c.to);

    EXPECT_EQ(view.Lines(ResultList::MainScanResult), c.listed);
    // The journal has to end exactly where the scan stopped, so a further step after the press
    // would show as extra text.
    EXPECT_EQ(OwnLines(JournalText()),
              std::string(kBanner) + "Начинаем опрос устройств\n" + kHyphens + c.ownJournal);
    EXPECT_EQ(Requests(), c.requests);
    EXPECT_TRUE(ops->LastScanStopped());
    // A flag left set would end the next scan before its first request.
    EXPECT_FALSE(master->StopRequested()) << "a stopped scan clears the flag";
    EXPECT_TRUE(view.buttonsEnabled);
    EXPECT_FALSE(journal.LogOpened());
    // The range is kept in the settings as chosen, not cut to the address where the scan stopped.
    EXPECT_EQ(GetProfileInt("scan", "end", 0, SettingsPath()), c.to);
}

const std::string kAsk1 =
    std::string("[DEBUG] ScanProcess : Опрашиваем устройство # 1\n") + kHyphens;
const std::string kNumber1 =
    "[DEBUG] ScanProcess : запрашиваем номер устройства из регистра 1000\n";
// Address 1 with its number confirmed and its status request interrupted; shared by the two cases
// that stop in that request.
const std::string kFound1 =
    "[DEBUG] ScanProcess : Получен результат. Регистр 1000 = 1 \n"
    "[DEBUG] ScanProcess : Номера совпадают 1 1 \n"
    "[DEBUG] ScanProcess : запрашиваем регистры 1150-1160  (11 штук)\n"
    "[DEBUG] ScanProcess : запрос регистров [1150:1160] - операция прервана \n";

// An interrupted status request does not leave the loop by itself. With a second address its
// heading is still written before the flag is seen, and no request follows; with one address the
// scan ends after the hyphens. In both cases 2 requests were sent and the scan counts as stopped.
INSTANTIATE_TEST_SUITE_P(
    Scan, ScanStopTest,
    ::testing::Values(StopCase{"BeforeTheFirstAddress", 0, true, 2, {}, kAsk1, 0},
                      StopCase{"DuringNumberRequest",
                               kNumberRequest,
                               false,
                               2,
                               {"1 : запрос номера - операция прервана"},
                               kAsk1 + kNumber1,
                               1},
                      StopCase{"DuringStatusRequest",
                               kStatusRequest,
                               false,
                               2,
                               {"1 : запрос номера - получен номер = 1",
                                "1 : запрос [1150:1160] - операция прервана"},
                               kAsk1 + kNumber1 + kFound1 + kHyphens +
                                   "[DEBUG] ScanProcess : Опрашиваем устройство # 2\n" + kHyphens,
                               2},
                      StopCase{"DuringStatusRequestOfTheLastAddress",
                               kStatusRequest,
                               false,
                               1,
                               {"1 : запрос номера - получен номер = 1",
                                "1 : запрос [1150:1160] - операция прервана"},
                               kAsk1 + kNumber1 + kFound1 + kHyphens,
                               2}),
    [](const auto& info) { return std::string(info.param.name); });

// A range the scan must not poll: no selection or a text that names no
// address leaves everything as it was; first > last is the range error.
struct RangeCase {
    const char* name;
    // A combo holds its items and the selected index, where -1 means no selection.
    FakeView::Combo from, to;
    bool rangeError;
};

void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }

// Each case runs on a fresh fixture, so one range cannot leave files or results for the next.
class ScanRangeTest : public AddressScanTest, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(ScanRangeTest, TouchesNeitherLineNorFiles) {
    const RangeCase& c = GetParam();
    MakeLine({Device(1)});
    FillStaleResults();
    // Copied after the leftovers are in place and before the range is set, so any difference found
    // later comes from the click.
    const FakeView before = view;
    view.combos[Selector::SlaveAdrFrom] = c.from;
    view.combos[Selector::SlaveAdrTo] = c.to;

    // The button is pressed directly because the two selectors were filled by hand, some of them
    // without a usable address.
    ops->StartScanBtnClick();

    // Two outcomes: a reversed range clears the earlier results and shows a message box, while an
    // unusable selection keeps them and only replaces the event box.
    if (c.rangeError) {
        EXPECT_TRUE(view.Lines(ResultList::MainScanResult).empty());
        EXPECT_TRUE(view.Lines(ResultList::StrangeScan).empty());
        EXPECT_EQ(view.combos[Selector::SetSlaveIdNumber], FakeView::Combo{});
        EXPECT_EQ(view.combos[Selector::SetCorrectionId], FakeView::Combo{});
        EXPECT_EQ(view.logText, "ничего не сделано");
        EXPECT_EQ(view.logBox, std::vector<std::string>{"Ошибка адресов устройств!"});
        EXPECT_EQ(view.messages, std::vector<std::string>{"Ошибка: Неправильно выбраны адреса"});
    } else {
        EXPECT_EQ(view.lists, before.lists);
        EXPECT_EQ(view.combos[Selector::SetSlaveIdNumber],
                  before.combos.at(Selector::SetSlaveIdNumber));
        EXPECT_EQ(view.combos[Selector::SetCorrectionId],
                  before.combos.at(Selector::SetCorrectionId));
        EXPECT_EQ(view.logText, before.logText);
        EXPECT_EQ(view.logBox, std::vector<std::string>{"Не выбран диапазон адресов!"});
        EXPECT_TRUE(view.messages.empty());
    }
    // Holds for both outcomes: the range is judged before the buttons, the settings file, the
    // journal or the line are touched.
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(view.buttonChanges, 0);
    EXPECT_TRUE(owner.IsFree());
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
    EXPECT_FALSE(JournalExists());
}

// Only FirstAboveLast has two valid addresses, 5 and 3, and so gives the range error. The rest
// fail earlier: no selected index, numbers outside 1 to 255, a digit followed by a letter, or
// empty text.
INSTANTIATE_TEST_SUITE_P(
    Scan, ScanRangeTest,
    ::testing::Values(RangeCase{"FirstAboveLast", {{"5"}, 0}, {{"3"}, 0}, true},
                      RangeCase{"NoFirst", {{"5"}, -1}, {{"6"}, 0}, false},
                      RangeCase{"NoLast", {{"5"}, 0}, {{}, -1}, false},
                      RangeCase{"Zero", {{"0"}, 0}, {{"3"}, 0}, false},
                      RangeCase{"Above255", {{"1"}, 0}, {{"256"}, 0}, false},
                      RangeCase{"NotANumber", {{"1x"}, 0}, {{"3"}, 0}, false},
                      RangeCase{"Empty", {{""}, 0}, {{"3"}, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Neither an unwritable settings.ini nor an unopenable journal stops the scan.
TEST_F(AddressScanTest, RunsOnWhenSettingsCannotBeWritten) {
    // A path below a regular file cannot be created by any user, so the write fails even where
    // file permissions would not stop it.
    const std::string notAFolder = dir.path + "/file";
    std::ofstream(notAFolder) << "x";
    MakeLine({Device(1)}, 1000, notAFolder + "/settings.ini");
    Scan(1, 1);
    // The order of the notices shows that the range is saved before the journal is opened.
    EXPECT_EQ(view.logBox,
              (std::vector<std::string>{"Ошибка записи ini файла!", "Открыт log файл"}));
    EXPECT_EQ(view.Lines(ResultList::SuccessScan).size(), 1u);
    EXPECT_TRUE(JournalExists());
}

TEST_F(AddressScanTest, RunsOnWithoutJournal) {
    // The journal's folder does not exist. The scan has to report that and go on, and the check at
    // the end shows that it does not create the folder.
    OperationJournal nowhere(dir.path + "/missing-folder", FixedTime);
    MakeLine({Device(1)}, 1000, std::nullopt, &nowhere);
    Scan(1, 1);
    EXPECT_EQ(view.logBox, std::vector<std::string>{"Ошибка открытия log файла!"});
    EXPECT_EQ(view.Lines(ResultList::SuccessScan).size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/missing-folder"));
    EXPECT_EQ(GetProfileInt("scan", "end", 0, SettingsPath()), 1);
}

// The number register is read once: a change during the scan (the settings
// dialog opened from the menu) does not move the number request.
TEST_F(AddressScanTest, DriverWithoutRs485ModeIsSaidOnceAndNothingIsSent) {
    settings.rs485 = 1;
    MakeLine({Device(1), Device(2)});
    SimPortFaults faults;
    // The setting asks for RS-485 mode and the simulated driver turns it down.
    faults.rs485Refused = true;
    line->SetFaults(faults);
    Scan(1, 3);
    // The refusal does not end the scan: each of the three addresses gets its own input/output
    // error.
    EXPECT_EQ(view.Lines(ResultList::MainScanResult),
              (std::vector<std::string>{"1 : запрос номера - ошибка ввода-вывода",
                                        "2 : запрос номера - ошибка ввода-вывода",
                                        "3 : запрос номера - ошибка ввода-вывода"}));
    EXPECT_EQ(view.logBox, (std::vector<std::string>{"Открыт log файл",
                                                     "Драйвер порта не включает режим RS-485"}));
    EXPECT_EQ(Requests(), 0u);
    // The mode was asked for again at every address, 3 times, although the notice in the event box
    // appears once.
    EXPECT_EQ(line->Record().rs485Requests, 3);
}

// The option "Эхо адаптера" on an adapter that sends no echo: silent
// addresses stay silent, the device is found as it is, and the event box
// says once that the option is wrong.
TEST_F(AddressScanTest, EchoOptionOnAnAdapterWithoutEchoTurnsNoSilenceIntoDevices) {
    settings.echo = 1;
    MakeLine({Device(1)});
    Scan(1, 3);
    EXPECT_EQ(view.Lines(ResultList::SuccessScan),
              (std::vector<std::string>{"1 : запрос номера - получен номер = 1"}));
    EXPECT_TRUE(view.Lines(ResultList::StrangeScan).empty());
    const std::vector<std::string>& lines = view.Lines(ResultList::MainScanResult);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "2 : запрос номера- нет ответа");
    EXPECT_EQ(lines[3], "3 : запрос номера- нет ответа");
    EXPECT_EQ(view.logBox, (std::vector<std::string>{"Открыт log файл", kEchoMissingNotice}));
}

// A gateway that takes no connection: the scan ends at the first address
// with the reason, instead of waiting out the time-out at each.
TEST_F(AddressScanTest, GatewayThatTakesNoConnectionEndsTheScanOnce) {
    // Three ways to fail: a connection that is never answered, one that is refused, and an open
    // that fails before connecting. The system's own error text comes from strerror because its
    // wording depends on the platform.
    const struct {
        int connectPolls;  // -1: never answered
        int connectErrno;
        int openErrno;  // the open itself fails (a malformed address)
        std::string notice;
    } cases[] = {
        {-1, 0, 0,
         std::string("шлюз не отвечает: tcp://10.0.0.5 (") + std::strerror(ETIMEDOUT) + ")"},
        {1, ECONNREFUSED, 0,
         std::string("шлюз не отвечает: tcp://10.0.0.5 (") + std::strerror(ECONNREFUSED) + ")"},
        {0, 0, EINVAL,
         "Неверный адрес шлюза tcp://10.0.0.5: не указан порт: нужно tcp://адрес:порт"},
    };
    settings.port = 3;
    // Port 3 is mapped to a TCP address in the settings file, so the scan treats it as a gateway
    // and not as a serial device.
    ASSERT_TRUE(SetSerialDevicePath(3, "tcp://10.0.0.5", SettingsPath()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        view.logBox.clear();
        FakeLine gateway;
        gateway.gateway = true;
        gateway.connectPolls = c.connectPolls;
        gateway.connectErrno = c.connectErrno;
        // Only the case with an open error fails at the open; the other two get as far as the
        // connection.
        gateway.failOpen = c.openErrno != 0;
        gateway.openErrno = c.openErrno;
        gateway.openDetail = "не указан порт: нужно tcp://адрес:порт";
        // Every case has its own master and operations, so no open port is carried over. The view
        // and the journal are shared, and the journal can be searched because the three notices
        // differ.
        ModbusMaster gatewayMaster(settings, journal, view, gateway.Factory());
        DeviceOperations gatewayOperations(settings, gatewayMaster, journal, SettingsPath(),
                                           gateway.Factory(), view);
        MainOperations gatewayOps(view, owner, gatewayOperations, SettingsPath());
        view.Select(Selector::SlaveAdrFrom, "1");
        // A long range makes the early end visible: going on would add a line for each of the
        // other 249 addresses.
        view.Select(Selector::SlaveAdrTo, "250");
        gatewayOps.StartScanBtnClick();
        // One port at most was made for the whole scan, so the connection was not tried again.
        EXPECT_LE(gateway.portsMade, 1);
        EXPECT_EQ(view.Lines(ResultList::MainScanResult),
                  (std::vector<std::string>{"1 : запрос номера - ошибка ввода-вывода"}));
        ASSERT_EQ(view.logBox.size(), 2u);
        EXPECT_EQ(view.logBox[1], c.notice);
        EXPECT_NE(JournalText().find("[ERROR] ScanProcess : " + c.notice), std::string::npos);
        // An end caused by the gateway is not recorded as a stop by the operator.
        EXPECT_FALSE(gatewayOps.LastScanStopped());
    }
}

TEST_F(AddressScanTest, RecordsWhatItFoundForExportAsCsv) {
    MakeLine(MixedLine());
    EXPECT_FALSE(ops->LastScan().has_value());
    // No device has address 7, so it must be recorded just like the silent device 5.
    Scan(1, 7);
    ASSERT_TRUE(ops->LastScan().has_value());
    const ScanRecord& record = *ops->LastScan();
    EXPECT_EQ(record.mainScanResult, view.Lines(ResultList::MainScanResult));
    EXPECT_EQ(record.strangeScan, view.Lines(ResultList::StrangeScan));
    EXPECT_EQ(record.events, view.logBox);
    // Eleven commas, one for each empty register column. A row has 16 columns and so 15 commas:
    // "5,no_answer,," has 3, these add 11 and the one before the lists column is the last.
    const std::string noValues(11, ',');  // r1150..r1160 not read
    // The number column keeps what the device reported, 7 at address 2, and is empty when no
    // number was read. An address in two lists has both names in the last column, joined by a
    // semicolon.
    EXPECT_EQ(ScanCsv(record),
              "address,number_result,number,status_result,r1150,r1151,r1152,r1153,r1154,r1155,"
              "r1156,r1157,r1158,r1159,r1160,lists\n"
              "1,ok,1,ok,0,0,4,0,0,0,0,0,0,0,0,success\n"
              "2,ok,7,ok,9,0,0,0,0,0,0,0,0,0,0,strange;correction\n"
              "3,ok,3,ok,0,5,0,0,0,0,0,0,0,0,0,success;correction\n"
              "4,logical_error,,ok,0,0,0,0,0,0,0,0,0,0,0,strange\n"
              "5,no_answer,," +
                  noValues +
                  ",\n"
                  "6,bad_answer,,bad_answer" +
                  noValues +
                  ",strange\n"
                  "7,no_answer,," +
                  noValues + ",\n");

    // A range error polls nothing and leaves nothing to save.
    Scan(5, 2);
    EXPECT_FALSE(ops->LastScan().has_value());
}

TEST_F(AddressScanTest, RecordsWhatItFoundForExportAsJson) {
    MakeLine({Device(1)});
    Scan(1, 2);
    ASSERT_TRUE(ops->LastScan().has_value());
    // The device name holds a backslash and quotes to check that they are escaped. Address 2 shows
    // the form for silence: no "number" key, and null for the status request that was not made.
    // The text is compared whole, so the start time has to come from a clock that stands still.
    EXPECT_EQ(
        ScanJson(*ops->LastScan(), "C:\\\"x\""),
        "{\n"
        "  \"settings\": {\"port\": 3, \"device\": \"C:\\\\\\\"x\\\"\", \"baudrate\": 9600, "
        "\"bytesize\": 8, \"parity\": 0, \"stopbit\": 0, \"register\": 1000, \"timeout\": 60, "
        "\"t15\": 50, \"t35\": 5, \"echo\": 0, \"rs485\": 0},\n"
        "  \"started\": \"2024-05-06T07:08:09\",\n"
        "  \"range\": {\"from\": 1, \"to\": 2},\n"
        "  \"stopped\": false,\n"
        "  \"addresses\": [\n"
        "    {\"address\": 1, \"number_request\": {\"result\": \"ok\", \"text\": \"\", "
        "\"number\": 1}, \"status_request\": {\"result\": \"ok\", \"text\": \"\", \"values\": "
        "[0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]}, \"lists\": [\"success\"]},\n"
        "    {\"address\": 2, \"number_request\": {\"result\": \"no_answer\", \"text\": "
        "\"нет ответа\"}, \"status_request\": null, \"lists\": []}\n"
        "  ],\n"
        "  \"lists\": {\n"
        "    \"main\": [\n"
        "      \"1 : запрос номера - получен номер = 1\",\n"
        "      \"1 : запрос [1150:1160]= [0:0:0:0:0:0:0:0:0:0:0]\",\n"
        "      \"2 : запрос номера- нет ответа\"\n"
        "    ],\n"
        "    \"success\": [\n"
        "      \"1 : запрос номера - получен номер = 1\"\n"
        "    ],\n"
        "    \"strange\": [],\n"
        "    \"correction\": []\n"
        "  },\n"
        "  \"events\": [\n"
        "    \"Открыт log файл\"\n"
        "  ]\n"
        "}\n");
}

TEST_F(AddressScanTest, KeepsTheNumberRegisterItStartedWith) {
    MakeLine({Device(1), Device(2)});
    // The register changes both in the waits and while messages are processed. If the scan read
    // the setting again, the request to device 2 would go to 1005.
    view.onWait = [this] { settings.register_ = 1005; };
    view.onProcessMessages = [this] { settings.register_ = 1005; };
    Scan(1, 2);
    EXPECT_EQ(view.Lines(ResultList::SuccessScan).size(), 2u);
    // Two successes alone would not show which register was asked, so the journal must not name
    // 1005 anywhere.
    EXPECT_EQ(OwnLines(JournalText()).find("регистра 1005"), std::string::npos);
}

// With repeats a silent address and a device that answers damaged are asked
// again; the lists and the operation's own journal lines come out as without
// them, and the journal names every repeat.
TEST_F(AddressScanTest, RepeatsAskAgainButSortTheLineAsWithoutThem) {
    MakeLine(MixedLine());
    Scan(1, 6);
    // Copies, because the second scan clears the lists of the view.
    const std::vector<std::string> lists[] = {
        view.Lines(ResultList::MainScanResult), view.Lines(ResultList::SuccessScan),
        view.Lines(ResultList::StrangeScan), view.Lines(ResultList::Correction)};
    const std::string ownLines = OwnLines(JournalText());
    // Five devices with two requests each and one for the silent address: 5 * 2 + 1 = 11.
    ASSERT_EQ(Requests(), 11u) << "devices 1 to 4 and 6 twice, 5 once";
    EXPECT_EQ(JournalText().find("повтор запроса"), std::string::npos);

    // The second scan would otherwise append to this journal, and the counts below would cover
    // both runs.
    std::filesystem::remove(JournalPath());
    // Two repeats after the first try make three tries, the "из 3" in the journal lines.
    settings.retries = 2;
    MakeLine(MixedLine());
    Scan(1, 6);
    EXPECT_EQ(view.Lines(ResultList::MainScanResult), lists[0]);
    EXPECT_EQ(view.Lines(ResultList::SuccessScan), lists[1]);
    EXPECT_EQ(view.Lines(ResultList::StrangeScan), lists[2]);
    EXPECT_EQ(view.Lines(ResultList::Correction), lists[3]);
    EXPECT_EQ(OwnLines(JournalText()), ownLines);
    // Three tries for the silent address 5 and for each request to device 6.
    EXPECT_EQ(Requests(), 8u + 3u + 6u);
    const std::string journal = JournalText();
    // Three requests are repeated, one to address 5 and two to device 6, so each attempt number
    // appears three times.
    EXPECT_EQ(Occurrences(journal, "повтор запроса, попытка 2 из 3"), 3u) << journal;
    EXPECT_EQ(Occurrences(journal, "повтор запроса, попытка 3 из 3"), 3u) << journal;
    EXPECT_EQ(Occurrences(journal, "нет ответа (достигнут таймаут ожидания)"), 3u);
    // Every one of the six answers from device 6 was checked and found damaged, the repeated ones
    // included.
    EXPECT_EQ(Occurrences(journal, "CRC error"), 6u);
}

}  // namespace
