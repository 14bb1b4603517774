// The windows' text-to-integer conversion and the status bar's texts.
#include <gtest/gtest.h>

#include "ui/Numbers.h"
#include "ui/StatusTexts.h"

TEST(StrToInt, AcceptsSignedDecimalsWithBlanksAroundOnly) {
    const struct {
        const char* text;
        // LL is needed for the lowest value: 2147483648 does not fit a 32-bit int before the minus
        // applies.
        int32_t value;
    } good[] = {{"1000", 1000},
                {"-5", -5},
                {" 42 ", 42},
                {"+7", 7},
                {"2147483647", 2147483647},
                {"-2147483648", -2147483648LL},
                {"\t12\r\n", 12},
                // A paste can bring Unicode spaces: no-break, thin, ideographic.
                {"\xc2\xa0"
                 "300\xe2\x80\x89",
                 300},
                {"\xe3\x80\x80"
                 "7",
                 7}};
    for (const auto& c : good) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;

    // Blanks alone count as no number, 2147483648 is one past the top, and the sign must be single
    // and followed by a digit.
    for (const char* bad : {"", " ", "abc", "12a", "0x10", "1 2", "-", "+", "+-1", "++1",
                            "2147483648", "5,0", "1e3", "\xc2\xa0"}) {
        // Returning without a throw reaches ADD_FAILURE, and the loop still goes on.
        try {
            StrToInt(bad);
            ADD_FAILURE() << "converted: '" << bad << "'";
        } catch (const ConvertError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
    EXPECT_EQ(IntToStr(-2147483647 - 1), "-2147483648");
}

TEST(StatusTexts, TimeLeftFollowsThePaceAndIsUnknownAtFirst) {
    // At address 1 none is finished, so there is no pace and the result is -1, which the text
    // below leaves out.
    EXPECT_EQ(SecondsLeft(0, 1, 10), -1);
    EXPECT_EQ(SecondsLeft(2000, 3, 10), 8);  // 1 s per address, 8 addresses left
    EXPECT_EQ(ScanProgressText(1, 250, 0, -1), "адрес 1 из 250, найдено 0");
    EXPECT_EQ(ScanProgressText(3, 10, 1, 8), "адрес 3 из 10, найдено 1, осталось ~8 с");
    // 125 s is 2 * 60 + 5, and the seconds are padded to two digits.
    EXPECT_EQ(ScanProgressText(3, 250, 1, 125), "адрес 3 из 250, найдено 1, осталось ~2 мин 05 с");
}
