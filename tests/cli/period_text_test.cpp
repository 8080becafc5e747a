/*
 * Checks both directions between a text such as 1h30m and a number of seconds. parsePeriodText
 * gives the seconds or a PeriodProblem, tested with one table of accepted texts and one of refused
 * texts, and the last test feeds what periodText writes back into the parser.
 */
#include "cli/period_text.h"

#include <gtest/gtest.h>

namespace tw::cli {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

struct GoodPeriod {
    const char* text;
    seconds period;
};

class PeriodTextGood : public testing::TestWithParam<GoodPeriod> {};

TEST_P(PeriodTextGood, GivesTheSecondsOfTheWindowsPeriod) {
    const auto parsed = parsePeriodText(GetParam().text);
    // The message after << is evaluated only when the assertion fails, so std::get does not throw
    // for a good period.
    ASSERT_TRUE(std::holds_alternative<seconds>(parsed)) << std::get<PeriodProblem>(parsed).message;
    EXPECT_EQ(std::get<seconds>(parsed), GetParam().period);
}

// Minutes on their own may pass 59: 1439m is 23 * 60 + 59, the same longest period as 23h59m.
// Leading zeros and blanks around the text do no harm.
INSTANTIATE_TEST_SUITE_P(
    Forms, PeriodTextGood,
    testing::Values(GoodPeriod{"2h", hours(2)}, GoodPeriod{"90m", minutes(90)},
                    GoodPeriod{"1h30m", seconds(5400)}, GoodPeriod{"0h1m", minutes(1)},
                    GoodPeriod{"23h59m", hours(23) + minutes(59)},
                    GoodPeriod{"1439m", minutes(1439)}, GoodPeriod{"007m", minutes(7)},
                    GoodPeriod{" 5m ", minutes(5)},
                    // Zero is a period; the start checks answer it in the window's words.
                    GoodPeriod{"0m", seconds(0)}, GoodPeriod{"0h", seconds(0)},
                    GoodPeriod{"0h0m", seconds(0)}));

struct BadPeriod {
    const char* text;
    const char* says;
};

class PeriodTextBad : public testing::TestWithParam<BadPeriod> {};

TEST_P(PeriodTextBad, IsRefusedWithItsReason) {
    const auto parsed = parsePeriodText(GetParam().text);
    ASSERT_TRUE(std::holds_alternative<PeriodProblem>(parsed)) << GetParam().text;
    // The table holds only the reason, so it is searched for within the message.
    EXPECT_NE(std::get<PeriodProblem>(parsed).message.find(GetParam().says), std::string::npos)
        << std::get<PeriodProblem>(parsed).message;
}

constexpr const char* kNotAPeriod = "is not hours and minutes such as 2h, 90m or 1h30m";

// The long number is 2^64 + 1, which would wrap around to 1 in 64 bits and pass for one minute.
// 1h90m is refused although its 150 minutes are within the limit, because minutes after hours must
// stay below 60.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, PeriodTextBad,
    testing::Values(
        BadPeriod{"", kNotAPeriod}, BadPeriod{"   ", kNotAPeriod}, BadPeriod{"90", kNotAPeriod},
        BadPeriod{"1h30", kNotAPeriod}, BadPeriod{"h", kNotAPeriod}, BadPeriod{"m", kNotAPeriod},
        BadPeriod{"30m1h", kNotAPeriod}, BadPeriod{"1h 30m", kNotAPeriod},
        BadPeriod{"-5m", kNotAPeriod}, BadPeriod{"1.5h", kNotAPeriod}, BadPeriod{"2H", kNotAPeriod},
        BadPeriod{"1h1h", kNotAPeriod}, BadPeriod{"5s", kNotAPeriod},
        // Far too many digits must not overflow into a small period.
        BadPeriod{"18446744073709551617m", kNotAPeriod}, BadPeriod{"24h", "is longer than 23h59m"},
        BadPeriod{"1440m", "is longer than 23h59m"},
        BadPeriod{"23h60m", "more than 59 minutes after its hours"},
        BadPeriod{"1h90m", "more than 59 minutes after its hours"}));

TEST(PeriodText, IsWrittenInTheFormItIsRead) {
    for (const seconds period : {seconds(60), seconds(5400), seconds(7200),
                                 std::chrono::duration_cast<seconds>(kLongestPeriod)}) {
        const std::string text = periodText(period);
        const auto back = parsePeriodText(text);
        ASSERT_TRUE(std::holds_alternative<seconds>(back)) << text;
        EXPECT_EQ(std::get<seconds>(back), period) << text;
    }
    // A part that is zero is left out: 7200 seconds give 2h and not 2h0m.
    EXPECT_EQ(periodText(seconds(5400)), "1h30m");
    EXPECT_EQ(periodText(hours(2)), "2h");
    EXPECT_EQ(periodText(minutes(5)), "5m");
}

}  // namespace
}  // namespace tw::cli
