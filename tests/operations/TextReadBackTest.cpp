// Where a device's text ends after a write of its first registers: read on
// to the NUL, to the end of the device's registers, or to a failure, on the
// simulated line in-process.
#include "operations/TextReadBack.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OperationsFixture.h"

namespace {

using Words = std::vector<uint16_t>;

class TextReadBackTest : public OperationsFixture {
protected:
    // A device with holding registers 0..9 holding `values`, and a session
    // begun on it.
    void Begin(const std::map<uint16_t, uint16_t>& values) {
        session.reset();
        DeviceConfig device = Device(7);
        device.registers = {{0, 9}};
        device.values = values;
        MakeLine({device});
        session =
            std::make_unique<RegisterSession>(*master, journal, view, settings, SettingsPath());
        ASSERT_EQ(session->Begin({7, rtHolding, 0, 10}), trOk);
    }
    void TearDown() override {
        if (session) session->End();
    }
    std::unique_ptr<RegisterSession> session;
};

TEST_F(TextReadBackTest, ReadsOnToWhereTheDevicesTextEnds) {
    const struct {
        const char* name;
        std::map<uint16_t, uint16_t> values;  // after the write
        uint16_t first;
        Words written;
        WordOrder order;
        std::string text;
        std::string note;
        size_t requests;
    } cases[] = {
        // Written with its end: nothing to read.
        {"NulWordWritten",
         {{2, 0x4869}, {3, 0x0000}, {4, 0x6F21}},
         2,
         {0x4869, 0x0000},
         WordOrder::woABCD,
         "Hi",
         "",
         0},
        {"OddLength", {{2, 0x4800}, {3, 0x6C6C}}, 2, {0x4800}, WordOrder::woABCD, "H", "", 0},
        // "Hi" over "Hello!": the device reads "Hillo!".
        {"OldTextGoesOn",
         {{2, 0x4869}, {3, 0x6C6C}, {4, 0x6F21}},
         2,
         {0x4869},
         WordOrder::woABCD,
         "Hillo!",
         "текст продолжается в регистрах 3..4: Hillo!",
         2},
        {"SameInSwappedBytes",
         {{2, 0x6948}, {3, 0x6C6C}, {4, 0x216F}},
         2,
         {0x6948},
         WordOrder::woBADC,
         "Hillo!",
         "текст продолжается в регистрах 3..4: Hillo!",
         2},
        {"OneCharacterMore",
         {{2, 0x4869}, {3, 0x6C00}, {4, 0x6F21}},
         2,
         {0x4869},
         WordOrder::woABCD,
         "Hil",
         "текст продолжается в регистре 3: Hil",
         1},
        {"EndsRightAfter", {{2, 0x4869}, {3, 0x006C}}, 2, {0x4869}, WordOrder::woABCD, "Hi", "", 1},
        // Register 10 is none of the device's: exception 2 ends the text.
        {"EndsWithTheDevicesRegisters",
         {{8, 0x4142}, {9, 0x4344}},
         8,
         {0x4142, 0x4344},
         WordOrder::woABCD,
         "ABCD",
         "",
         1},
        // Reads of 1, 2 and 4 registers, then one of 8 from register 10,
        // past the device's last (9): refused, and so is register 10
        // alone; the text ends with register 9.
        {"GoesOnToTheDevicesLastRegister",
         {{2, 0x4142}, {3, 0x4344}, {4, 0x4546}, {5, 0x4748}, {6, 0x494A}, {7, 0x4B4C},
          {8, 0x4D4E}, {9, 0x4F50}},
         2,
         {0x4142},
         WordOrder::woABCD,
         "ABCDEFGHIJKLMNOP",
         "текст продолжается в регистрах 3..9: ABCDEFGHIJKLMNOP",
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Begin(c.values);
        const size_t before = Requests();
        const TextEnd end = ReadTextEnd(*session, c.first, c.written, c.order);
        EXPECT_EQ(Requests() - before, c.requests);
        EXPECT_EQ(end.text, c.text);
        EXPECT_EQ(TextEndNote(end), c.note);
        EXPECT_FALSE(end.failure.has_value());
        session->End();
    }
}

// Registers without a NUL byte as far as a read of a text could go: the
// read-back stops kMostReadAhead registers after those written, in a few
// growing reads, and says that it did not find the end.
TEST_F(TextReadBackTest, ReadAheadIsBoundedAndSaysTheEndWasNotFound) {
    session.reset();
    DeviceConfig device = Device(7);
    device.registers = {{0, 199}};
    for (uint16_t r = 0; r <= 199; ++r) device.values[r] = 0x4142;
    MakeLine({device});
    session = std::make_unique<RegisterSession>(*master, journal, view, settings, SettingsPath());
    ASSERT_EQ(session->Begin({7, rtHolding, 0, 10}), trOk);
    const size_t before = Requests();
    const TextEnd end = ReadTextEnd(*session, 0, Words{0x4142}, WordOrder::woABCD);
    EXPECT_EQ(Requests() - before, 5u) << "1, 2, 4, 8 and 1 registers";
    EXPECT_TRUE(end.endNotFound);
    EXPECT_EQ(end.continues, kMostReadAhead);
    std::string text;
    for (size_t i = 0; i <= kMostReadAhead; ++i) text += "AB";
    EXPECT_EQ(TextEndNote(end), "текст продолжается в регистрах 1..16: " + text +
                                    "; конец текста не найден до регистра 16");
}

TEST_F(TextReadBackTest, FailedReadLeavesTheEndUnknown) {
    Begin({{2, 0x4869}, {3, 0x6C6C}, {4, 0x6F21}});
    line->Bus().WithDevices([](std::vector<SimDevice>& all) { all.at(0).Faults().badCrc = true; });
    const TextEnd end = ReadTextEnd(*session, 2, Words{0x4869}, WordOrder::woABCD);
    ASSERT_TRUE(end.failure.has_value());
    EXPECT_EQ(end.failure->reply.status, msBadAnswer);
    EXPECT_EQ(end.text, "Hi");
    EXPECT_EQ(TextEndNote(end), "конец текста не прочитан: " + end.failure->text);
    EXPECT_NE(end.failure->text, "");
}

TEST(TextEndNote, SaysHowFarTheTextWentBeforeAFailure) {
    TextEnd end;
    end.text = "Hill";
    end.after = 2006;
    end.continues = 1;
    end.failure = RegisterOutcome{{msNoAnswer, 0}, "нет ответа"};
    EXPECT_EQ(TextEndNote(end),
              "текст продолжается в регистре 2006: Hill; конец текста не прочитан: нет ответа");
}

}  // namespace
