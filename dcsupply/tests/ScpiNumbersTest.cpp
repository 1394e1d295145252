/*
 * Checks the two number helpers used for the supply's SCPI text. FormatVoltage must write a
 * voltage in fixed notation with six decimals, never in exponent form. ReadLeadingNumber must take
 * the number at the start of a reply, or give no value.
 */
#include "dcsupply/ScpiNumbers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <optional>
#include <string>

namespace RuDad::PowerAddedEfficiency {
namespace {

TEST(ScpiNumbers, VoltageInFixedNotationWithSixDecimals)
{
    EXPECT_EQ(FormatVoltage(0.0), "0.000000");
    EXPECT_EQ(FormatVoltage(28.0), "28.000000");
    EXPECT_EQ(FormatVoltage(-0.5), "-0.500000");
    EXPECT_EQ(FormatVoltage(12.3456789), "12.345679");
    EXPECT_EQ(FormatVoltage(-1.25), "-1.250000");
}

TEST(ScpiNumbers, HugeVoltagePrintsInFullWithoutExponent)
{
    const std::string text = FormatVoltage(1e300);
    // 1e300 has 301 digits before the point, and ".000000" adds 7, so 308 characters.
    ASSERT_EQ(text.size(), 301u + 7u);
    // The double nearest 1e300, digit for digit.
    EXPECT_EQ(text.substr(0, 20), "10000000000000000525");
    EXPECT_EQ(text.substr(301), ".000000");
    // Only digits come before the point: no sign, no exponent and no digit grouping.
    EXPECT_EQ(text.find_first_not_of("0123456789"), 301u);
}

TEST(ScpiNumbers, ExtremeVoltagesMatchPrintfInTheClassicLocale)
{
    for (const double volts : {-std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                               0.0000005, -0.0000005, 2.5e-7}) {
        char expected[400];
        // printf's "%f" is the reference here, so the largest negative double, the smallest
        // denormal and values at the rounding edge of the sixth decimal must round exactly as it
        // does.
        std::snprintf(expected, sizeof expected, "%f", volts);
        EXPECT_EQ(FormatVoltage(volts), expected) << volts;
    }
}

struct ReplyCase {
    const char* reply;
    std::optional<double> number;
};

TEST(ScpiNumbers, NumberAtTheStartOfAReply)
{
    // Leading spaces are skipped, and reading stops at the first character that cannot continue a
    // number: "12V" gives 12, "1e" gives 1 and "0x10" gives 0. Overflow, underflow to 1e-999, nan,
    // inf, a doubled sign and an empty or blank reply give no value.
    const ReplyCase cases[] = {
        {"+2.81000E-01\n", 0.281},
        {"1.5E-3\r\n", 0.0015},
        {"  -4.25;OUT1\n", -4.25},
        {"5", 5.0},
        {".5\n", 0.5},
        {"12V\n", 12.0},
        {"1e\n", 1.0},
        {"#\x7f?GARBAGE?\x01#\n", std::nullopt},
        {"1e999\n", std::nullopt},
        {"-1e999\n", std::nullopt},
        {"1e-999\n", std::nullopt},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"nan\n", std::nullopt},
        {"inf\n", std::nullopt},
        {"+-1\n", std::nullopt},
        {"0x10\n", 0.0},
    };
    for (const ReplyCase& c : cases) {
        EXPECT_EQ(ReadLeadingNumber(c.reply), c.number) << '"' << c.reply << '"';
    }
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
