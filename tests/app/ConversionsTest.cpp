// The settings dialog's text-to-integer conversion and the status bar texts.
#include <gtest/gtest.h>

#include <cerrno>

#include "app/StatusTexts.h"
#include "app/StrToInt.h"

// The limit is tested on both sides: 2147483647 is the largest int32_t, and one more must be an
// error rather than wrap. Spaces are allowed around a number but not inside it.
TEST(StrToInt, AcceptsSignedDecimalsOnly) {
    const struct {
        const char* text;
        int32_t value;
    } good[] = {{"1000", 1000}, {"-5", -5}, {" 42 ", 42}, {"+7", 7}, {"2147483647", 2147483647}};
    for (const auto& c : good) EXPECT_EQ(StrToInt(QString::fromUtf8(c.text)), c.value) << c.text;

    for (const char* bad : {"", " ", "abc", "12a", "0x10", "1 2", "-", "2147483648", "5,0"}) {
        try {
            // Reaching the next line means that nothing was thrown, so it reports the failure.
            StrToInt(QString::fromUtf8(bad));
            ADD_FAILURE() << "converted: '" << bad << "'";
        } catch (const ConvertError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

TEST(StatusTexts, TimeLeftFollowsThePaceAndIsUnknownAtFirst) {
    // At the first address none is finished, so there is no pace yet; -1 makes the text omit the
    // time.
    EXPECT_EQ(SecondsLeft(0, 1, 10), -1);
    EXPECT_EQ(SecondsLeft(2000, 3, 10), 8);  // 1 s per address, 8 addresses left
    EXPECT_EQ(ScanProgressText(1, 250, 0, -1), "адрес 1 из 250, найдено 0");
    EXPECT_EQ(ScanProgressText(3, 10, 1, 8), "адрес 3 из 10, найдено 1, осталось ~8 с");
    // 125 s is 2 min 5 s, with the seconds padded to two digits.
    EXPECT_EQ(ScanProgressText(3, 250, 1, 125), "адрес 3 из 250, найдено 1, осталось ~2 мин 05 с");
}
