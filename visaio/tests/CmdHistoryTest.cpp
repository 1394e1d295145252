/*
 * Tests CmdHistory's bounded record of I/O entries and the line format of each entry. Lines are
 * checked with regular expressions because each carries the time of day. The history keeps the six
 * newest entries in insertion order, and Dump traces them newest first without removing them.
 */
#include "visaio/CmdHistory.h"

#include "TraceRecorder.h"

#include <gtest/gtest.h>

#include <locale>
#include <regex>
#include <string>

namespace RuDad::PowerAddedEfficiency {
namespace {

using Testing::TracedTexts;

// Matches the time part of a line: hour 00 to 23, minutes, seconds and three millisecond digits,
// framed by " - ".
const char* const kTimePattern = R"( - Time \(H::M::S:MS\) = ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]:[0-9]{3} - )";

TEST(CmdHistory, KeepsTheSixNewestEntries)
{
    CmdHistory history;
    for (int i = 1; i <= 7; ++i) {
        history.Add("entry " + std::to_string(i));
    }
    // Seven adds leave entries 2 to 7; the first one is dropped.
    ASSERT_EQ(history.Entries().size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(history.Entries()[i].Text(), "entry " + std::to_string(i + 2));
    }
    EXPECT_LE(history.Entries().front().Counter(), history.Entries().back().Counter());
}

TEST(CmdHistory, PrefixedEntryKeepsTheTextUnchanged)
{
    CmdHistory history;
    history.Add("Read: ", "1\n");
    history.Add("Read: ", "");
    EXPECT_EQ(history.Entries()[0].Text(), "Read: 1\n");
    EXPECT_EQ(history.Entries()[1].Text(), "Read: ");
}

TEST(CmdHistoryEntry, FormatsCounterTimeAndText)
{
    // The counter is zero-padded to 20 digits: 18 zeros, then 42.
    const std::regex fortyTwo(std::string("PerfCnt = 000000000000000000") + "42" + kTimePattern + "Write: OUTP 1");
    EXPECT_TRUE(std::regex_match(CmdHistory::CmdHistoryEntry("Write: OUTP 1", 42).Format(), fortyTwo));

    const std::regex zero(std::string("PerfCnt = ") + std::string(20, '0') + kTimePattern + "Read: ");
    EXPECT_TRUE(std::regex_match(CmdHistory::CmdHistoryEntry("Read: ", 0).Format(), zero));
}

// A host number locale that groups digits puts no separators into a line.
class GroupingNumbers : public std::numpunct<char> {
protected:
    // Groups every single digit with an apostrophe, so a formatter using the global locale would
    // print 1'2'3'4'5'6'7.
    char do_thousands_sep() const override { return '\''; }
    std::string do_grouping() const override { return "\1"; }
};

TEST(CmdHistoryEntry, LineIsTheSameUnderEveryNumberLocale)
{
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new GroupingNumbers));
    const std::string large = CmdHistory::CmdHistoryEntry("Read: 1", 1234567).Format();
    const std::string negative = CmdHistory::CmdHistoryEntry("Read: 1", -42).Format();
    std::locale::global(previous);
    // Still 20 digits, 13 zeros then 1234567, with no separators.
    const std::regex largeLine("PerfCnt = " + std::string(13, '0') + "1234567" + kTimePattern + "Read: 1");
    EXPECT_TRUE(std::regex_match(large, largeLine)) << large;
    // The minus sign counts toward the 20 characters: one sign, 17 zeros, then 42.
    const std::regex negativeLine("PerfCnt = -" + std::string(17, '0') + "42" + kTimePattern + "Read: 1");
    EXPECT_TRUE(std::regex_match(negative, negativeLine)) << negative;
}

TEST(CmdHistory, DumpTracesNewestFirstAndKeepsTheEntries)
{
    // Clears texts left by earlier tests, so the empty-dump check sees only this history.
    TracedTexts().clear();
    CmdHistory history;
    history.Dump();
    EXPECT_TRUE(TracedTexts().empty());

    for (int i = 1; i <= 6; ++i) {
        history.Add("entry " + std::to_string(i));
    }
    history.Dump();
    ASSERT_EQ(TracedTexts().size(), 6u);
    for (int line = 0; line < 6; ++line) {
        const std::string n = std::to_string(6 - line);
        const std::regex expected("VI-command\\[%d\\]: " + n + ";PerfCnt = [0-9]{20}" + kTimePattern + "entry " + n);
        EXPECT_TRUE(std::regex_match(TracedTexts()[line], expected)) << TracedTexts()[line];
    }
    EXPECT_EQ(history.Entries().size(), 6u);
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency
