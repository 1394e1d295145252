#include "calculator/ParameterSet.h"
#include "calculator/ValueConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace RuDad::PowerAddedEfficiency {
namespace {

using Entries = std::map<std::string, std::string>;

struct ParseCase {
    const char* text;
    Entries expected;
};

void PrintTo(const ParseCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, YieldsEntries)
{
    const ParameterSet set = ParameterSet::Parse(GetParam().text);
    EXPECT_EQ(set.Entries(), GetParam().expected);
    EXPECT_FALSE(set.IsKeyMissing());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ParseTest,
    testing::Values(
        ParseCase{"dc1port=1;u0=0.0;rport=2;recimp=50;srcimp=50",
                  {{"dc1port", "1"}, {"u0", "0.0"}, {"rport", "2"}, {"recimp", "50"}, {"srcimp", "50"}}},
        ParseCase{"DC1Port = 2; U0=5.0;;rport=3;rport=4;flag;=7",
                  {{"dc1port", "2"}, {"u0", "5.0"}, {"", ""}, {"rport", "3"}, {"flag", "flag"}}},
        ParseCase{"RECIMP=75;SrcImp=50", {{"recimp", "75"}, {"srcimp", "50"}}},
        ParseCase{"recimp=50;recimp=75", {{"recimp", "50"}}},
        ParseCase{"recimp = 5 0", {{"recimp", "50"}}},
        ParseCase{"r\tport\r\n=\v\f3", {{"rport", "3"}}},
        ParseCase{"", {}},
        ParseCase{" \t \n", {}},
        ParseCase{"recimp", {{"recimp", "recimp"}}},
        ParseCase{"rport=", {{"rport", ""}}},
        ParseCase{"a=b=c;", {{"a", "b=c"}}},
        ParseCase{";x=1", {{"", ""}, {"x", "1"}}},
        ParseCase{"=1;=2", {}}));

TEST(ParameterSetLookup, MissingKeyYieldsFallbackAndStaysFlagged)
{
    ParameterSet set = ParameterSet::Parse("recimp=75");
    EXPECT_EQ(set.Lookup("recimp"), "75");
    EXPECT_FALSE(set.IsKeyMissing());
    EXPECT_EQ(set.Lookup("srcimp"), "0");
    EXPECT_TRUE(set.IsKeyMissing());
    EXPECT_EQ(set.Lookup("rport", "1"), "1");
    EXPECT_EQ(set.Lookup("recimp"), "75");
    EXPECT_TRUE(set.IsKeyMissing());
}

TEST(ParameterSetLookup, KeysAndValuesAreLowered)
{
    ParameterSet set = ParameterSet::Parse("RPort=B4");
    EXPECT_EQ(set.Lookup("rport", "1"), "b4");
    EXPECT_EQ(set.Lookup("RPort", "1"), "1");
}

struct IntegerCase {
    const char* value;
    std::optional<std::int32_t> expected;
};

void PrintTo(const IntegerCase& c, std::ostream* out)
{
    *out << '"' << c.value << '"';
}

class IntegerConversionTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerConversionTest, Converts)
{
    EXPECT_EQ(ToInteger(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, IntegerConversionTest,
                         testing::Values(IntegerCase{"2", 2}, IntegerCase{"2x", 2}, IntegerCase{"-3", -3},
                                         IntegerCase{"+4", 4}, IntegerCase{"007", 7},
                                         IntegerCase{"2147483647", 2147483647},
                                         IntegerCase{"-2147483648", std::numeric_limits<std::int32_t>::min()},
                                         IntegerCase{"2147483648", std::nullopt},
                                         IntegerCase{"-2147483649", std::nullopt},
                                         IntegerCase{"99999999999999999999999", std::nullopt},
                                         IntegerCase{"abc", std::nullopt}, IntegerCase{"", std::nullopt},
                                         IntegerCase{"-", std::nullopt}));

struct DoubleCase {
    const char* value;
    std::optional<double> expected;
};

void PrintTo(const DoubleCase& c, std::ostream* out)
{
    *out << '"' << c.value << '"';
}

class DoubleConversionTest : public testing::TestWithParam<DoubleCase> {};

TEST_P(DoubleConversionTest, Converts)
{
    EXPECT_EQ(ToDouble(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values, DoubleConversionTest,
                         testing::Values(DoubleCase{"50", 50.0}, DoubleCase{"50ohm", 50.0},
                                         DoubleCase{"-1.25e1", -12.5}, DoubleCase{".5", 0.5},
                                         DoubleCase{"0x10", 16.0},
                                         DoubleCase{"inf", std::numeric_limits<double>::infinity()},
                                         DoubleCase{"1e999", std::nullopt}, DoubleCase{"volts", std::nullopt},
                                         DoubleCase{"", std::nullopt}, DoubleCase{"e5", std::nullopt}));

TEST(DoubleConversion, NotANumberConverts)
{
    const std::optional<double> value = ToDouble("nan");
    ASSERT_TRUE(value);
    EXPECT_TRUE(std::isnan(*value));
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
