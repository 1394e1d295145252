#include "calculator/ParameterSet.h"
#include "calculator/TaskCatalogue.h"
#include "calculator/ValueConversion.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace RuDad::PowerAddedEfficiency {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The entries that count, in text order: the first one of each key.
Entries EntriesOf(const ParameterSet& set)
{
    Entries entries;
    std::set<std::string> seen;
    for (const ParameterSet::Entry& entry : set.Entries()) {
        if (seen.emplace(entry.key).second) {
            entries.emplace_back(entry.key, entry.value);
        }
    }
    return entries;
}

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
    ParameterSet set = ParameterSet::Parse(GetParam().text);
    EXPECT_EQ(EntriesOf(set), GetParam().expected);
    for (const auto& [key, value] : GetParam().expected) {
        EXPECT_EQ(set.Lookup(key, "absent"), value) << key;
    }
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
        ParseCase{"=1;=2", {}},
        ParseCase{";;", {{"", ""}}},
        ParseCase{"K\xC4y = V\xE9", {{"k\xC4y", "v\xE9"}}},
        ParseCase{"b=1;A=2;\xE9=3;a=4", {{"b", "1"}, {"a", "2"}, {"\xE9", "3"}}}));

TEST(ParameterSetParse, TakesTextsAndListsOfAnyLength)
{
    std::string text;
    Entries expected;
    for (int i = 0; i < 60; ++i) {
        const std::string key = "key" + std::to_string(i);
        const std::string value = "value number " + std::to_string(i);
        text += key + " = " + value + ";";
        expected.emplace_back(key, "valuenumber" + std::to_string(i));
    }
    text += "KEY7=later";
    ASSERT_GT(text.size(), 1024u);

    const ParameterSet set = ParameterSet::Parse(text);
    EXPECT_EQ(EntriesOf(set), expected);
}

// A character facet that also lowers the Latin-1 capitals, as a host's
// Western European locale may. Texts are lowered character by character, so
// it overrides only the one-character call; its range call still answers as
// the classic locale does.
class LatinLowering : public std::ctype<char> {
protected:
    char do_tolower(char ch) const override
    {
        const auto c = static_cast<unsigned char>(ch);
        return c >= 0xC0 && c <= 0xDE && c != 0xD7 ? static_cast<char>(c + 0x20) : std::ctype<char>::do_tolower(ch);
    }
    using std::ctype<char>::do_tolower;
};

class GlobalLocaleTest : public testing::Test {
protected:
    void TearDown() override { std::locale::global(previous); }

    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new LatinLowering));
};

TEST_F(GlobalLocaleTest, LowersWithTheLocaleSetAtTheTimeOfParsing)
{
    const std::string text = "\xC4MP=\xC9X";
    EXPECT_EQ(EntriesOf(ParameterSet::Parse(text)), (Entries{{"\xE4mp", "\xE9x"}}));
    std::locale::global(std::locale::classic());
    EXPECT_EQ(EntriesOf(ParameterSet::Parse(text)), (Entries{{"\xC4mp", "\xC9x"}}));
}

// A facet that lowers a character other than the capitals, "0" to "o": a
// plain text may then change too.
class ZeroLowering : public std::ctype<char> {
protected:
    char do_tolower(char c) const override { return c == '0' ? 'o' : std::ctype<char>::do_tolower(c); }
    using std::ctype<char>::do_tolower;
};

// Task types are lowered by the same rule: under a facet that lowers "0" to
// "o", P0WER names "power".
TEST_F(GlobalLocaleTest, TaskTypesAreLoweredWithTheLocaleOfTheCall)
{
    std::locale::global(std::locale(std::locale::classic(), new ZeroLowering));
    const TaskEntry* entry = FindTaskType("P0WER");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, TaskType::Power);
    std::locale::global(std::locale::classic());
    EXPECT_EQ(FindTaskType("P0WER"), nullptr);
    EXPECT_EQ(FindTaskType("POWER"), entry);
}

// The parsing rules written out plainly, one step after another.
Entries ParsedPlainly(std::string text)
{
    for (char& c : text) {
        c = std::tolower(c, std::locale());
    }
    std::erase_if(text, [](char c) { return std::isspace(c, std::locale::classic()); });
    Entries entries;
    std::set<std::string> seen;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t stop = std::min(text.find(';', start), text.size());
        const std::string segment = text.substr(start, stop - start);
        const std::size_t equals = segment.find('=');
        if (equals != 0 || segment.empty()) {
            const std::string key = equals == std::string::npos ? segment : segment.substr(0, equals);
            const std::string value = equals == std::string::npos ? segment : segment.substr(equals + 1);
            if (seen.insert(key).second) {
                entries.emplace_back(key, value);
            }
        }
        start = stop + 1;
    }
    return entries;
}

// Texts of every mix of the characters that matter, each delimiter, blank,
// capital and byte outside 7-bit ASCII at every position of a word the
// parser reads at once, parsed in locales that lower more than A to Z.
TEST_F(GlobalLocaleTest, AnyTextParsesAsTheRulesSay)
{
    const std::string alphabet = "aZ0_:< \t\r;=\xC4\xE9\x7F\x01";
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> length(0, 40);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::vector<std::locale> locales = {std::locale::classic(), std::locale(std::locale::classic(), new LatinLowering),
                                        std::locale(std::locale::classic(), new ZeroLowering)};
    // Tables are kept per character facet: a locale that holds another one
    // must not get the table of the locale met before it.
    try {
        const std::locale named("C.UTF-8");
        locales.insert(locales.end(), {named, std::locale(named, new ZeroLowering), named});
    } catch (const std::runtime_error&) {
    }
    for (const std::locale& locale : locales) {
        std::locale::global(locale);
        for (int i = 0; i < 5000; ++i) {
            std::string text(length(random), ' ');
            for (char& c : text) {
                c = alphabet[pick(random)];
            }
            ASSERT_EQ(EntriesOf(ParameterSet::Parse(text)), ParsedPlainly(text)) << testing::PrintToString(text);
        }
    }
}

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

TEST(ValueConversion, ReadsNoFurtherThanTheValue)
{
    const std::string_view text = "12345";
    EXPECT_EQ(ToInteger(text.substr(0, 2)), 12);
    EXPECT_EQ(ToDouble(text.substr(0, 2)), 12.0);
    EXPECT_EQ(ToDouble(std::string_view("1e5", 1)), 1.0);
    EXPECT_EQ(ToDouble(std::string_view("2.5", 1)), 2.0);
}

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

const DoubleCase kDoubleCases[] = {
    {"50", 50.0}, {"50ohm", 50.0}, {"-1.25e1", -12.5}, {".5", 0.5}, {"12.5", 12.5}, {"12,5", 12.0},
    {"0x10", 16.0}, {"0x1.8p1", 3.0}, {"inf", std::numeric_limits<double>::infinity()},
    {"1e999", std::nullopt}, {"volts", std::nullopt}, {"", std::nullopt}, {"e5", std::nullopt},
    {"0050", 50.0}, {"50.", 50.0}, {"50e", 50.0}, {"999999999999999", 999999999999999.0},
    {"9007199254740993", 9007199254740992.0}, {"00000000000000000000001", 1.0}, {"+2.5", 2.5},
    {"-0x10", -16.0}, {"0x", 0.0}, {"0xg", 0.0}, {"+-5", std::nullopt}, {"--5", std::nullopt},
    {"1e-400", std::nullopt}, {"1e-310", std::nullopt}, {"-infinity", -std::numeric_limits<double>::infinity()}};

INSTANTIATE_TEST_SUITE_P(Values, DoubleConversionTest, testing::ValuesIn(kDoubleCases));

// The C library's number locale set to one with a decimal comma while the
// object lives: an installed German locale or, where none is installed, one
// made with localedef in the test's temporary directory.
class DecimalCommaNumbers {
public:
    DecimalCommaNumbers() : previous(std::setlocale(LC_NUMERIC, nullptr))
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252"}) {
            if (Use(name)) {
                return;
            }
        }
#if !defined(_WIN32)
        const std::string directory = localeFolder.Path();
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + localeFolder.File("de_DE.UTF-8") + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != -1) {
            setenv("LOCPATH", directory.c_str(), 1);
            Use("de_DE.UTF-8");
        }
#endif
    }

    ~DecimalCommaNumbers() { std::setlocale(LC_NUMERIC, previous.c_str()); }

    bool Available() const { return available; }

private:
    bool Use(const char* name)
    {
        available = std::setlocale(LC_NUMERIC, name) != nullptr && std::string(std::localeconv()->decimal_point) == ",";
        return available;
    }

    std::string previous;
    bool available = false;
    RuDad::Testing::ScratchFolder localeFolder;  // a locale made here when the system has none
};

// A host that sets a number locale with a decimal comma still has u0=12.5
// read as 12.5 volts, and every other value as in the classic locale.
TEST(DoubleConversion, ConvertsTheSameUnderADecimalComma)
{
    const DecimalCommaNumbers comma;
    if (!comma.Available()) {
        GTEST_SKIP() << "no locale with a decimal comma can be had here";
    }
    for (const DoubleCase& c : kDoubleCases) {
        EXPECT_EQ(ToDouble(c.value), c.expected) << '"' << c.value << '"';
    }
}

TEST(DoubleConversion, NotANumberConverts)
{
    const std::optional<double> value = ToDouble("nan");
    ASSERT_TRUE(value);
    EXPECT_TRUE(std::isnan(*value));
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
