/*
 * Runs the address change, correction and factory reset of MainOperations against simulated
 * devices and checks what the devices, the window, the event box and the journal hold afterwards.
 * The parameterised suites share one path: MakeLine builds the line, the case's select fills the
 * FakeView, the click method is called through a member pointer, and the results are compared with
 * the case's texts. Settings have to be filled before MakeLine, and faults set after it, because
 * they are put on the line it made. Further suites cover failed writes, writes whose answer is
 * lost, refused questions, clicks nested in a running operation, and a journal that runs out of
 * room.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OperationsFixture.h"

namespace {

using Lines = std::vector<std::string>;
using Click = void (MainOperations::*)();

// Expected event box of an address change, compared line by line as a whole, so the two spaces
// after the old number count: "1" and "9" give "# 1  на # 9".
Lines kChangeBox(const std::string& from, const std::string& to) {
    return {"-----------------------------------------------",
            "Начинаем изменение номера устройства",
            "-----------------------------------------------",
            "Заменяем устройство # " + from + "  на # " + to,
            "-----------------------------------------------"};
}

// Expected event box of a factory reset. The register pair is literal text and only the device
// number is filled in. The double space and the space at the end of the fourth line are part of
// the comparison.
Lines kResetBox(const std::string& device) {
    return {"-----------------------------------------------",
            "Начинаем фабричный сброс устройства",
            "-----------------------------------------------",
            "Заменяем регистры 1000:1001 устройства # " + device + "  на 0xffff ",
            "-----------------------------------------------"};
}

// Common base of the suites below, adding only the set of devices. The addresses taken are 1, 3
// and 7; cases that need silence or a free number rely on picking another one, such as 42, 2 or 9.
class ServiceOperationsTest : public OperationsFixture {
protected:
    // Device 1 good, device 3 needing correction, and "moved" at 7 whose
    // factory address is 20.
    std::vector<DeviceConfig> Line() {
        DeviceConfig needsCorrection = Device(3);
        // Non-zero words give the correction something to clear; with zeros here the check of the
        // status block would pass without any write.
        needsCorrection.status = {4, 5, 6};
        DeviceConfig moved = Device(7, "moved");
        // Differs from the current address 7, so a reset shows as a move to 20.
        moved.factoryAddress = 20;
        // Serves two checks: correcting device 3 must leave this 1 alone, and resetting device 7
        // must turn it into 0.
        moved.status = {1};
        return {Device(1), needsCorrection, moved};
    }
};

// Each write as the device sees it: the request on the line, the device's
// state afterwards, and what the operation shows and journals.
struct WriteCase {
    const char* name;
    // Called after MakeLine and before the click, to set the combo boxes the operation reads.
    std::function<void(FakeView&)> select;
    Click click;
    // Goes both to settings.register_ and, narrowed to 16 bits, to MakeLine, so the operation and
    // the line are set up with the same register. Values above 65535 would be cut.
    int32_t numberRegister;
    std::vector<uint8_t> request;  // frame without CRC
    Lines logBox;
    std::string ownJournal;  // between banner and closing hyphens
    // Gets a snapshot of the devices taken after the click has returned, and holds its own
    // expectations.
    std::function<void(const std::vector<SimDevice>&)> deviceSide;
    std::string question;  // the box's body: what is written where
};

// GoogleTest finds this through the namespace of the type and prints the case name instead of the
// raw bytes of the struct. It has to stay in the same namespace as the struct.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class ServiceWriteTest : public ServiceOperationsTest,
                         public ::testing::WithParamInterface<WriteCase> {};

// Looks a device up by name because the address is the very thing most of these writes change. The
// result refers into the vector passed in and must not outlive it. An unknown name throws, which
// fails the test at once.
const SimDevice& Named(const std::vector<SimDevice>& devices, const std::string& name) {
    for (const SimDevice& d : devices) {
        if (d.Name() == name) return d;
    }
    throw std::runtime_error("no device " + name);
}

TEST_P(ServiceWriteTest, ReachesTheDeviceAndReportsSuccess) {
    const WriteCase& c = GetParam();
    settings.register_ = c.numberRegister;
    MakeLine(Line(), static_cast<uint16_t>(c.numberRegister));
    c.select(view);
    // Answers a little late, so the write really waits with the window alive.
    line->Bus().WithDevices([](std::vector<SimDevice>& all) {
        for (SimDevice& d : all) d.Faults().delayMs = 20;
    });
    master->SetStopRequested(true);  // left over from earlier: must not abort

    (ops.get()->*c.click)();

    // Comparing the whole list also proves that the question was asked exactly once.
    EXPECT_EQ(view.messages, Lines{"Поменять значение: " + c.question + "\nВы уверены? ?"});
    EXPECT_EQ(view.logText, "запись успешно произведена");
    EXPECT_EQ(view.logBox, c.logBox);
    EXPECT_EQ(ops->LastServiceStatus(), std::optional<ModbusStatus>(msOk));
    // Stops the test here on any other count, since the next line reads the first request.
    ASSERT_EQ(Requests(), 1u);
    const std::vector<uint8_t> request = line->Record().requests[0];
    // The recorded frame ends with two CRC bytes, which are dropped because the expected request
    // is written without them.
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.end() - 2), c.request);
    // An exact match: the banner, the operation's own lines and the closing hyphens, with nothing
    // between or after them in what OwnLines returns.
    EXPECT_EQ(OwnLines(JournalText()), std::string(kBanner) + c.ownJournal + kHyphens);
    EXPECT_FALSE(journal.LogOpened());
    EXPECT_TRUE(view.buttonsEnabled);
    // The loop below would pass on an empty list, so this makes sure that the state of the buttons
    // was really sampled during a wait.
    ASSERT_FALSE(view.buttonsAtWait.empty()) << "the write is expected to wait for its answer";
    for (bool enabled : view.buttonsAtWait) EXPECT_FALSE(enabled);
    EXPECT_EQ(view.buttonsAtQuestion, std::vector<bool>{true})
        << "the buttons are greyed only once the write runs, not while it is asked about";
    c.deviceSide(line->Bus().Snapshot());
}

// Builds a Modbus "write multiple registers" request (function 0x10) without its CRC: slave,
// function, first register, register count, byte count, then the values, high byte first. Write(1,
// 1000, {9}) gives 01 10 03 E8 00 01 02 00 09, as 1000 is 0x03E8. The high byte of the count is
// fixed at 0 and the byte count has a single byte, so at most 127 values fit.
std::vector<uint8_t> Write(uint8_t slave, uint16_t first, std::vector<uint16_t> values) {
    std::vector<uint8_t> f = {slave,
                              0x10,
                              static_cast<uint8_t>(first >> 8),
                              static_cast<uint8_t>(first),
                              0,
                              static_cast<uint8_t>(values.size()),
                              static_cast<uint8_t>(2 * values.size())};
    for (uint16_t v : values) {
        f.push_back(static_cast<uint8_t>(v >> 8));
        f.push_back(static_cast<uint8_t>(v));
    }
    return f;
}

// The last argument turns the case name into the test name, so names must be unique within a suite
// and hold only letters, digits and underscores. The other suites are named the same way.
INSTANTIATE_TEST_SUITE_P(
    Operations, ServiceWriteTest,
    ::testing::Values(
        WriteCase{
            "GivenAddressChange",
            [](FakeView& v) {
                v.Select(Selector::SelSlaveId, "1");
                v.Select(Selector::SelSlaveIdValue, "9");
            },
            &MainOperations::SetValueBtnClick, 1000, Write(1, 1000, {9}), kChangeBox("1", "9"),
            "[DEBUG] SetValueBtnClick : Пытаемся установить регистр 1000 в значение 9\n"
            "[DEBUG] SetValueBtnClick : Получен результат. Регистр установлен\n",
            [](const std::vector<SimDevice>& d) { EXPECT_EQ(Named(d, "device 1").Address(), 9); },
            "Заменить номер устройства 1 на 9 (регистр 1000)"},
        WriteCase{
            "FoundDeviceChangeWithRegister1005",
            [](FakeView& v) {
                // Fills the list and the selected index directly. Index 1 of {"3", "7"} is 7, so
                // an operation that took the first entry instead would write to device 3 and fail.
                v.combos[Selector::SetSlaveIdNumber] = {{"3", "7"}, 1};
                // The highest new number that is accepted; 256 is turned down in the suite of
                // operations that do not run.
                v.Select(Selector::SetSlaveIdValue, "255");
            },
            &MainOperations::ChangeValueBtnClick, 1005, Write(7, 1005, {255}),
            kChangeBox("7", "255"),
            "[DEBUG] ChangeValueBtnClick : Пытаемся установить регистр 1005 в значение "
            "255\n"
            "[DEBUG] ChangeValueBtnClick : Получен результат. Регистр установлен\n",
            [](const std::vector<SimDevice>& d) { EXPECT_EQ(Named(d, "moved").Address(), 255); },
            "Заменить номер устройства 7 на 255 (регистр 1005)"},
        WriteCase{"Correction",
                  [](FakeView& v) {
                      v.combos[Selector::SetCorrectionId] = {{"3"}, 0};
                  },
                  &MainOperations::CorrectionBtnClick, 1005,
                  Write(3, 1150, std::vector<uint16_t>(11, 0)), Lines{},
                  "[DEBUG] CorrectionProcess : Пытаемся установить регистры 1132 и 1133 в 0 \n"
                  "[DEBUG] CorrectionProcess : Получен результат. Регистры установлены в 0 \n",
                  [](const std::vector<SimDevice>& d) {
                      // Eleven words for registers 1150 to 1160, matching the eleven zeros in the
                      // request. Device 3 started with 4, 5 and 6.
                      EXPECT_EQ(Named(d, "device 3").StatusBlock(), (std::array<uint16_t, 11>{}));
                      EXPECT_EQ(Named(d, "moved").StatusBlock()[0], 1) << "only the chosen one";
                  },
                  "Обнулить регистры состояния 1150..1160 устройства 3"},
        WriteCase{"FactoryResetWithRegister1005",
                  [](FakeView& v) { v.Select(Selector::SetResetId, "7"); },
                  &MainOperations::ResetBtnClick, 1005, Write(7, 1005, {0xFFFF, 0xFFFF}),
                  kResetBox("7"),
                  "[DEBUG] ResetBtnClick : Пытаемся установить регистры 1000:1001 устройства 7 в "
                  "значение 0xffff\n"
                  "[DEBUG] ResetBtnClick : Получен результат. Регистр установлен\n",
                  [](const std::vector<SimDevice>& d) {
                      // The device was at 7. Writing 0xFFFF to the number register and the one
                      // after it, here 1005 and 1006, sends it back to its factory address and
                      // clears its status word.
                      EXPECT_EQ(Named(d, "moved").Address(), 20);
                      EXPECT_EQ(Named(d, "moved").StatusBlock()[0], 0);
                  },
                  "Заводской сброс устройства 7: 0xFFFF в регистры 1005 и 1006"}),
    [](const auto& info) { return std::string(info.param.name); });

// After an address change the line answers at the new number, not the old.
TEST_F(ServiceOperationsTest, ChangedDeviceAnswersTheNextScanAtItsNewNumber) {
    MakeLine(Line());
    view.Select(Selector::SelSlaveId, "1");
    // No device of Line() sits at 2, so an answer there can only come from the one that was moved.
    view.Select(Selector::SelSlaveIdValue, "2");
    ops->SetValueBtnClick();
    Scan(1, 2);
    EXPECT_EQ(view.Lines(ResultList::MainScanResult)[0], "1 : запрос номера- нет ответа");
    EXPECT_EQ(view.Lines(ResultList::SuccessScan), Lines{"2 : запрос номера - получен номер = 2"});
}

// Every failed write: its text in LogText, the failure line in the journal.
struct FailureCase {
    const char* name;
    std::function<void(FakeView&)> select;
    Click click;
    // Brings about the failure. It runs after MakeLine and select, and gets the view and the
    // operations as well, so that a case can hook into the wait and act in the middle of the
    // write.
    std::function<void(SimLine&, FakeView&, MainOperations&)> arrange;
    ModbusStatus status;
    std::string logText;
    std::string failureLine;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ServiceFailureTest : public ServiceOperationsTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// Checks that a failed write still ends properly: status text shown, block closed in the journal,
// buttons enabled again.
TEST_P(ServiceFailureTest, ShowsTheStatusTextAndJournalsIt) {
    const FailureCase& c = GetParam();
    MakeLine(Line());
    c.select(view);
    c.arrange(*line, view, *ops);

    (ops.get()->*c.click)();

    EXPECT_EQ(view.logText, c.logText);
    EXPECT_EQ(ops->LastServiceStatus(), std::optional<ModbusStatus>(c.status));
    const std::string own = OwnLines(JournalText());
    // Searching for the failure line joined to the hyphens proves that nothing is journalled
    // between the two.
    EXPECT_NE(own.find(c.failureLine + kHyphens), std::string::npos) << own;
    // The last hyphens must also be the end of the text, so the block is closed even though the
    // write failed.
    EXPECT_EQ(own.rfind(kHyphens) + std::string(kHyphens).size(), own.size());
    EXPECT_TRUE(view.buttonsEnabled);
    // Only the aborted case may leave the stop request set; its value is not checked there.
    EXPECT_FALSE(master->StopRequested() && c.status != msAborted);
}

// In SilentDevice no device has address 42, and the new number is left at its preset 1, hence
// "проверьте адрес 1". In this suite only that case expects the words about a write that may have
// been done; an exception answer, a port that does not open and a stop expect the bare status
// text.
INSTANTIATE_TEST_SUITE_P(
    Operations, ServiceFailureTest,
    ::testing::Values(
        FailureCase{"SilentDevice", [](FakeView& v) { v.Select(Selector::SelSlaveId, "42"); },
                    &MainOperations::SetValueBtnClick,
                    [](SimLine&, FakeView&, MainOperations&) {}, msNoAnswer,
                    "нет ответа; устройство могло выполнить запись: ответ не получен; "
                    "проверьте адрес 1",
                    "[DEBUG] SetValueBtnClick : ошибка modbus нет ответа \n"
                    "[DEBUG] SetValueBtnClick : устройство могло выполнить запись: ответ не "
                    "получен; проверьте адрес 1\n"},
        FailureCase{"WriteRefusedWithException",
                    [](FakeView& v) {
                        v.combos[Selector::SetCorrectionId] = {{"3"}, 0};
                    },
                    &MainOperations::CorrectionBtnClick,
                    [](SimLine& l, FakeView&, MainOperations&) {
                        l.Bus().WithDevice(3, [](SimDevice& d) { d.Faults().writeException = 4; });
                    },
                    msLogicalError, "логическая ошибка",
                    "[DEBUG] CorrectionProcess : ошибка modbus логическая ошибка \n"},
        FailureCase{"PortWillNotOpen", [](FakeView& v) { v.Select(Selector::SetResetId, "1"); },
                    &MainOperations::ResetBtnClick,
                    [](SimLine& l, FakeView&, MainOperations&) {
                        SimPortFaults f;
                        // MakeLine has already run when this is set, so the case relies on the
                        // port being opened during the click.
                        f.openErrno = EACCES;
                        l.SetFaults(f);
                    },
                    msIoError, "ошибка ввода-вывода",
                    "[DEBUG] ResetBtnClick : ошибка modbus ошибка ввода-вывода \n"},
        FailureCase{"StopDuringTheWait",
                    [](FakeView& v) {
                        v.combos[Selector::SetSlaveIdNumber] = {{"1"}, 0};
                    },
                    &MainOperations::ChangeValueBtnClick,
                    [](SimLine& l, FakeView& v, MainOperations& ops) {
                        // Keeps the answer away long enough for the stop to arrive while the write
                        // is still waiting.
                        l.Bus().WithDevice(1, [](SimDevice& d) { d.Faults().delayMs = 2000; });
                        // The parameter ops is itself a reference, so the lambda refers to the
                        // MainOperations object and stays valid after arrange has returned.
                        v.onWait = [&ops] { ops.StopScanBtnClick(); };
                    },
                    msAborted, "операция прервана",
                    "[DEBUG] ChangeValueBtnClick : ошибка modbus операция прервана \n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A write whose answer is lost or damaged on its way back: the device has
// carried it out, the request went out once although five repeats are
// allowed, and the outcome says the write may have been done (and, for an
// address change, at which address to look for the device now).
struct UnconfirmedCase {
    const char* name;
    std::function<void(FakeView&)> select;
    Click click;
    const char* device;                        // the device written to, by name
    std::function<void(DeviceFaults&)> spoil;  // what happens to its answer
    std::string logText;
    std::string journalLines;  // the failure line and the one after it
    std::function<void(const SimDevice&)> carriedOut;
};

void PrintTo(const UnconfirmedCase& c, std::ostream* os) { *os << c.name; }

class UnconfirmedWriteTest : public ServiceOperationsTest,
                             public ::testing::WithParamInterface<UnconfirmedCase> {};

// Compares the single request, the shown text and the journal, then looks at the device itself to
// prove that the write did take effect although its answer was unusable.
TEST_P(UnconfirmedWriteTest, GoesOnceAndSaysTheWriteMayHaveBeenDone) {
    const UnconfirmedCase& c = GetParam();
    settings.retries = 5;
    MakeLine(Line());
    c.select(view);
    line->Bus().WithDevices([&c](std::vector<SimDevice>& all) {
        for (SimDevice& d : all) {
            // Only the device written to gets the fault. The name must be one from Line(): with
            // another one no fault is set and Named throws at the end.
            if (d.Name() == c.device) c.spoil(d.Faults());
        }
    });

    (ops.get()->*c.click)();

    EXPECT_EQ(Requests(), 1u) << "a write must not be repeated";
    EXPECT_EQ(view.logText, c.logText);
    const std::string own = OwnLines(JournalText());
    EXPECT_NE(own.find(c.journalLines + kHyphens), std::string::npos) << own;
    c.carriedOut(Named(line->Bus().Snapshot(), c.device));
}

// The answer comes long after the time-out: lost, as far as the write knows.
void AnswerLost(DeviceFaults& f) { f.delayMs = 2000; }
void AnswerCrcBroken(DeviceFaults& f) { f.badCrc = true; }
// No device of Line() has address 99 and no case here moves one there, so the answer cannot pass
// for one from the device written to.
void AnswerFromOtherAddress(DeviceFaults& f) { f.wrongAddress = 99; }

// A late answer is reported as "нет ответа" with "ответ не получен"; a broken CRC and a foreign
// address are both reported as "некорректный ответ" with "ответ повреждён". Only the two address
// changes add an address to check, and it is the new number, for example 30 for the device that
// was at 7.
INSTANTIATE_TEST_SUITE_P(
    Operations, UnconfirmedWriteTest,
    ::testing::Values(
        UnconfirmedCase{"AddressChangeAnswerLost",
                        [](FakeView& v) {
                            v.Select(Selector::SelSlaveId, "1");
                            v.Select(Selector::SelSlaveIdValue, "9");
                        },
                        &MainOperations::SetValueBtnClick, "device 1", AnswerLost,
                        "нет ответа; устройство могло выполнить запись: ответ не получен; "
                        "проверьте адрес 9",
                        "[DEBUG] SetValueBtnClick : ошибка modbus нет ответа \n"
                        "[DEBUG] SetValueBtnClick : устройство могло выполнить запись: ответ не "
                        "получен; проверьте адрес 9\n",
                        [](const SimDevice& d) { EXPECT_EQ(d.Address(), 9); }},
        UnconfirmedCase{"FoundDeviceChangeAnswerDamaged",
                        [](FakeView& v) {
                            v.combos[Selector::SetSlaveIdNumber] = {{"7"}, 0};
                            v.Select(Selector::SetSlaveIdValue, "30");
                        },
                        &MainOperations::ChangeValueBtnClick, "moved", AnswerCrcBroken,
                        "некорректный ответ; устройство могло выполнить запись: ответ "
                        "повреждён; проверьте адрес 30",
                        "[DEBUG] ChangeValueBtnClick : ошибка modbus некорректный ответ \n"
                        "[DEBUG] ChangeValueBtnClick : устройство могло выполнить запись: ответ "
                        "повреждён; проверьте адрес 30\n",
                        [](const SimDevice& d) { EXPECT_EQ(d.Address(), 30); }},
        UnconfirmedCase{"FactoryResetAnswerFromOtherAddress",
                        [](FakeView& v) { v.Select(Selector::SetResetId, "7"); },
                        &MainOperations::ResetBtnClick, "moved", AnswerFromOtherAddress,
                        "некорректный ответ; устройство могло выполнить запись: ответ повреждён",
                        "[DEBUG] ResetBtnClick : ошибка modbus некорректный ответ \n"
                        "[DEBUG] ResetBtnClick : устройство могло выполнить запись: ответ "
                        "повреждён\n",
                        [](const SimDevice& d) { EXPECT_EQ(d.Address(), 20); }},
        UnconfirmedCase{
            "CorrectionAnswerLost",
            [](FakeView& v) {
                v.combos[Selector::SetCorrectionId] = {{"3"}, 0};
            },
            &MainOperations::CorrectionBtnClick, "device 3", AnswerLost,
            "нет ответа; устройство могло выполнить запись: ответ не получен",
            "[DEBUG] CorrectionProcess : ошибка modbus нет ответа \n"
            "[DEBUG] CorrectionProcess : устройство могло выполнить запись: ответ "
            "не получен\n",
            [](const SimDevice& d) { EXPECT_EQ(d.StatusBlock(), (std::array<uint16_t, 11>{})); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The question comes first; No, or nothing to work on, sends nothing and
// leaves the journal alone.
struct NotRunCase {
    const char* name;
    Click click;
    // The user's reply to the question: true for Yes, false for No.
    bool answer;
    std::function<void(FakeView&)> select;
    std::string logText;  // LogText was "запись успешно произведена" before
    std::string question;  // what the box names of what is (not) selected
};

void PrintTo(const NotRunCase& c, std::ostream* os) { *os << c.name; }

class ServiceNotRunTest : public ServiceOperationsTest,
                          public ::testing::WithParamInterface<NotRunCase> {};

TEST_P(ServiceNotRunTest, SendsNothingAndJournalsNothing) {
    const NotRunCase& c = GetParam();
    MakeLine(Line());
    view.confirmAnswer = c.answer;
    // A success text left from before shows whether the operation replaces LogText or leaves it as
    // it was.
    view.logText = "запись успешно произведена";
    view.logBox = {"notice"};
    c.select(view);

    (ops.get()->*c.click)();

    // The question is expected in every case, even with nothing selected: the selection is judged
    // only after the reply.
    EXPECT_EQ(view.messages, Lines{"Поменять значение: " + c.question + "\nВы уверены? ?"});
    EXPECT_EQ(view.logText, c.logText);
    EXPECT_EQ(view.logBox, Lines{"notice"});
    EXPECT_EQ(Requests(), 0u);
    EXPECT_FALSE(JournalExists());
    // The line is taken only for the write: the buttons never changed.
    EXPECT_EQ(view.buttonChanges, 0);
    EXPECT_TRUE(owner.IsFree());
    // No write was attempted, so there is no status at all, which is different from a status that
    // reports a failure.
    EXPECT_FALSE(ops->LastServiceStatus().has_value());
}

const auto kNoSelection = [](FakeView&) {};

// A No outweighs a missing selection: with nothing found, ChangeValueBtnClick expects "ничего не
// сделано" after No but "не выбрано устройство" after Yes. A declined correction is the one case
// that keeps the earlier LogText. An index of -1 stands for nothing selected.
INSTANTIATE_TEST_SUITE_P(
    Operations, ServiceNotRunTest,
    ::testing::Values(
        NotRunCase{"ChangeDeclined", &MainOperations::SetValueBtnClick, false, kNoSelection,
                   "ничего не сделано", "Заменить номер устройства 1 на 1 (регистр 1000)"},
        NotRunCase{"FoundChangeDeclinedWithNothingFound", &MainOperations::ChangeValueBtnClick,
                   false, kNoSelection, "ничего не сделано",
                   "Заменить номер устройства (не выбрано) на 1 (регистр 1000)"},
        NotRunCase{"CorrectionDeclinedKeepsLastOutcome", &MainOperations::CorrectionBtnClick, false,
                   [](FakeView& v) {
                       v.combos[Selector::SetCorrectionId] = {{"3"}, 0};
                   },
                   "запись успешно произведена",
                   "Обнулить регистры состояния 1150..1160 устройства 3"},
        NotRunCase{"ResetDeclined", &MainOperations::ResetBtnClick, false, kNoSelection,
                   "ничего не сделано",
                   "Заводской сброс устройства 1: 0xFFFF в регистры 1000 и 1001"},
        NotRunCase{"NothingFoundToChange", &MainOperations::ChangeValueBtnClick, true, kNoSelection,
                   "не выбрано устройство",
                   "Заменить номер устройства (не выбрано) на 1 (регистр 1000)"},
        NotRunCase{"NothingMarkedToCorrect", &MainOperations::CorrectionBtnClick, true,
                   kNoSelection, "не выбрано устройство",
                   "Обнулить регистры состояния 1150..1160 устройства (не выбрано)"},
        NotRunCase{"NoCurrentNumber", &MainOperations::SetValueBtnClick, true,
                   [](FakeView& v) { v.combos[Selector::SelSlaveId].selected = -1; },
                   "не выбрано устройство",
                   "Заменить номер устройства (не выбрано) на 1 (регистр 1000)"},
        NotRunCase{"BroadcastAddressAsDevice", &MainOperations::ResetBtnClick, true,
                   [](FakeView& v) {
                       // Address 0 is the Modbus broadcast address, which no single device
                       // answers, so it counts as no device selected.
                       v.combos[Selector::SetResetId] = {{"0"}, 0};
                   },
                   "не выбрано устройство",
                   "Заводской сброс устройства (не выбрано): 0xFFFF в регистры 1000 и 1001"},
        NotRunCase{"NewNumberZero", &MainOperations::SetValueBtnClick, true,
                   [](FakeView& v) {
                       v.combos[Selector::SelSlaveIdValue] = {{"0"}, 0};
                   },
                   "не выбран новый номер",
                   "Заменить номер устройства 1 на (не выбран) (регистр 1000)"},
        NotRunCase{"NewNumberAbove255", &MainOperations::ChangeValueBtnClick, true,
                   [](FakeView& v) {
                       // A valid device is chosen so that the new number is the only thing left to
                       // object to.
                       v.combos[Selector::SetSlaveIdNumber] = {{"1"}, 0};
                       // The first value above the accepted range, which ends at 255.
                       v.combos[Selector::SetSlaveIdValue] = {{"256"}, 0};
                   },
                   "не выбран новый номер",
                   "Заменить номер устройства 1 на (не выбран) (регистр 1000)"}),
    [](const auto& info) { return std::string(info.param.name); });

// While one operation runs, every entry point called from its event
// processing (a click handled there) does nothing at all.
struct NestedCase {
    const char* name;
    Click outer;
    std::function<void(FakeView&)> select;
};

void PrintTo(const NestedCase& c, std::ostream* os) { *os << c.name; }

class OneOperationAtATimeTest : public ServiceOperationsTest,
                                public ::testing::WithParamInterface<NestedCase> {};

// Clicks every button that starts an operation from inside the running one and compares the view
// with a copy taken just before.
TEST_P(OneOperationAtATimeTest, NestedClicksDoNothing) {
    const NestedCase& c = GetParam();
    MakeLine(Line());
    c.select(view);
    // Gives the nested correction and address change a device to work on, so that they cannot stop
    // merely because nothing is selected.
    view.combos[Selector::SetCorrectionId] = {{"3"}, 0};
    view.combos[Selector::SetSlaveIdNumber] = {{"1"}, 0};
    // All three outer operations talk to device 1, so its slow answer keeps them waiting while
    // events are processed.
    line->Bus().WithDevice(1, [](SimDevice& d) { d.Faults().delayMs = 100; });
    int nested = 0;
    view.onProcessMessages = [&] {
        // Only the first call does the checks. The counter goes up before the nested clicks, so a
        // nested call that processed events would return here instead of recursing.
        if (nested++ > 0) return;
        EXPECT_FALSE(owner.IsFree());
        const FakeView before = view;
        const size_t requests = Requests();
        for (Click click :
             {&MainOperations::StartScanBtnClick, &MainOperations::ChangeValueBtnClick,
              &MainOperations::SetValueBtnClick, &MainOperations::CorrectionBtnClick,
              &MainOperations::ResetBtnClick}) {
            (ops.get()->*click)();
        }
        EXPECT_EQ(view.lists, before.lists);
        EXPECT_EQ(view.logBox, before.logBox);
        EXPECT_EQ(view.logText, before.logText);
        // Nested clicks must not even ask their question.
        EXPECT_EQ(view.questions, before.questions);
        EXPECT_EQ(view.buttonChanges, before.buttonChanges);
        EXPECT_EQ(Requests(), requests);
        EXPECT_TRUE(journal.LogOpened()) << "the running operation keeps its journal";
    };

    (ops.get()->*c.outer)();

    // Without this the test would pass if events were never processed and the checks above never
    // ran.
    EXPECT_GT(nested, 0);
    EXPECT_TRUE(owner.IsFree());
    const std::string text = JournalText();
    // The search starts at 1 to skip the banner that opens the file; a second one would mean that
    // a nested click had begun a block of its own.
    EXPECT_EQ(text.find(kBanner, 1), std::string::npos) << "one block only";
    EXPECT_TRUE(view.buttonsEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OneOperationAtATimeTest,
    ::testing::Values(NestedCase{"Scan", &MainOperations::StartScanBtnClick,
                                 [](FakeView& v) {
                                     v.Select(Selector::SlaveAdrFrom, "1");
                                     v.Select(Selector::SlaveAdrTo, "1");
                                 }},
                      NestedCase{"Reset", &MainOperations::ResetBtnClick,
                                 [](FakeView& v) { v.Select(Selector::SetResetId, "1"); }},
                      NestedCase{"AddressChange", &MainOperations::SetValueBtnClick,
                                 [](FakeView& v) { v.Select(Selector::SelSlaveIdValue, "5"); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The flag stays set after the click, so the scan that follows has to drop it when it starts.
TEST_F(ServiceOperationsTest, StopWhileIdleOnlySetsTheFlag) {
    MakeLine(Line());
    const FakeView before = view;
    ops->StopScanBtnClick();
    EXPECT_TRUE(master->StopRequested());
    EXPECT_EQ(view.lists, before.lists);
    EXPECT_EQ(view.logText, before.logText);
    EXPECT_EQ(view.buttonChanges, 0);
    EXPECT_FALSE(JournalExists());
    // ...and the next scan is not aborted by it.
    Scan(1, 1);
    EXPECT_FALSE(ops->LastScanStopped());
    EXPECT_EQ(view.Lines(ResultList::SuccessScan).size(), 1u);
}

// A journal that cannot take the whole block: a full disk, here a file-size
// limit in a child process, cuts it at `room` bytes. The operation still
// does its work and says so once in the event box, after its own opening
// lines; the next operation, in this process, starts its block on a line of
// its own instead of gluing the banner to the cut line.
struct JournalFullCase {
    const char* name;
    std::function<void(FakeView&)> select;
    Click click;
    // A byte count that must fall inside a line; the test stops if the cut file ends with a line
    // break.
    rlim_t room;  // inside the banner for the service operations, inside the scan's first device
    Lines logBox;
    // Evaluated in the child on its own copy of the view; the answer reaches the parent as the
    // exit code.
    std::function<bool(FakeView&)> worked;
};

void PrintTo(const JournalFullCase& c, std::ostream* os) { *os << c.name; }

class JournalFullTest : public ServiceOperationsTest,
                        public ::testing::WithParamInterface<JournalFullCase> {};

TEST_P(JournalFullTest, SaysSoOnceAndTheNextBlockStartsOnItsOwnLine) {
    const JournalFullCase& c = GetParam();
    MakeLine(Line());
    c.select(view);

    // The limit, the click and its effects on the view and the simulated devices stay in the
    // child, while the journal file on disk is shared. The parent therefore still has its devices
    // as MakeLine left them and can run the same click again: device 1 is still at 1 even if the
    // child moved it to 9.
    const pid_t child = fork();
    if (child == 0) {
        alarm(10);  // only a hang trips this
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the journal code can report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is lowered; the hard one keeps the value read above.
        limit.rlim_cur = c.room;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
        (ops.get()->*c.click)();
        // A failed expectation in the child would not reach the parent's test results, so
        // differences are printed to stderr and reported by exit code. Leaving with _exit also
        // keeps the child from running the fixture's tear-down and the remaining tests.
        if (view.logBox != c.logBox) {
            for (const std::string& line : view.logBox)
                std::fprintf(stderr, "LogBox: %s\n", line.c_str());
            _exit(11);
        }
        _exit(c.worked(view) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // False if a signal ended the child, such as the alarm after a hang.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "11: wrong event box, 12: the operation failed";
    const std::string cut = ReadFile(JournalPath());
    // Exactly as many bytes as allowed: the limit really took effect.
    ASSERT_EQ(cut.size(), c.room);
    ASSERT_NE(cut.back(), '\n') << "the case should cut a line";

    view.logBox.clear();
    (ops.get()->*c.click)();
    // There is room again, so the notice must not come back.
    EXPECT_EQ(std::count(view.logBox.begin(), view.logBox.end(), "Ошибка записи log файла!"), 0);
    const std::string whole = ReadFile(JournalPath());
    // The cut part must stay byte for byte as it was, so the new block may only be appended.
    EXPECT_EQ(whole.substr(0, c.room), cut);
    // One line break ends the cut line and the banner follows at once.
    EXPECT_EQ(whole.substr(c.room, 1 + std::string(kBanner).size()), "\n" + std::string(kBanner));
}

// The correction writes no opening lines to the event box, so the notice stands there alone.
const Lines kOnlyNotice = {"Ошибка записи log файла!"};

// Takes the box by value and adds the notice at the end, as it is expected after the operation's
// opening lines.
Lines WithNotice(Lines box) {
    box.push_back("Ошибка записи log файла!");
    return box;
}

const auto kWriteWorked = [](FakeView& v) { return v.logText == "запись успешно произведена"; };

// The room values depend on the length of the journal texts. If those change and a cut lands on a
// line end, the check for a cut line fails and the number has to be chosen anew.
INSTANTIATE_TEST_SUITE_P(
    Operations, JournalFullTest,
    ::testing::Values(
        JournalFullCase{"Scan",
                        [](FakeView& v) {
                            v.Select(Selector::SlaveAdrFrom, "1");
                            // Addresses 1 to 3 hold two devices, 1 and 3, hence the two successful
                            // entries expected of the scan.
                            v.Select(Selector::SlaveAdrTo, "3");
                        },
                        &MainOperations::StartScanBtnClick, 400, WithNotice({"Открыт log файл"}),
                        [](FakeView& v) { return v.Lines(ResultList::SuccessScan).size() == 2; }},
        JournalFullCase{"AddressChange",
                        [](FakeView& v) {
                            v.Select(Selector::SelSlaveId, "1");
                            v.Select(Selector::SelSlaveIdValue, "9");
                        },
                        &MainOperations::SetValueBtnClick, 100, WithNotice(kChangeBox("1", "9")),
                        kWriteWorked},
        JournalFullCase{"Correction",
                        [](FakeView& v) {
                            v.combos[Selector::SetCorrectionId] = {{"3"}, 0};
                        },
                        &MainOperations::CorrectionBtnClick, 100, kOnlyNotice, kWriteWorked},
        JournalFullCase{"FactoryReset", [](FakeView& v) { v.Select(Selector::SetResetId, "7"); },
                        &MainOperations::ResetBtnClick, 100, WithNotice(kResetBox("7")),
                        kWriteWorked}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
