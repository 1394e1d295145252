// Tokenising program messages and matching headers in their short and long forms.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScpiParser.h"
#include "SessionBench.h"

namespace dcsim::test {
namespace {

// A leading colon is dropped, and the surrounding spaces are trimmed. The semicolon and comma
// inside the quoted string stay part of one parameter, with the doubled quotes read as one quote.
// The empty unit between ";;" gives no unit, so three remain. The header keeps its case, as "*opc"
// shows.
TEST(Parser, SplitsUnitsAndParametersOutsideQuotes) {
  const auto units = parseProgramMessage(" :SIM:FAULT:ERR -241,\"a;b,\"\"c\"\"\" ; *opc? ;; MEAS:CURR?");
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].header, "SIM:FAULT:ERR");
  EXPECT_FALSE(units[0].query);
  ASSERT_EQ(units[0].parameters.size(), 2u);
  EXPECT_EQ(units[0].parameters[0].text, "-241");
  EXPECT_FALSE(units[0].parameters[0].quoted);
  EXPECT_EQ(units[0].parameters[1].text, "a;b,\"c\"");
  EXPECT_TRUE(units[0].parameters[1].quoted);
  EXPECT_EQ(units[1].header, "*opc");
  EXPECT_TRUE(units[1].query);
  EXPECT_TRUE(units[2].query);
}

// A malformed unit still yields a unit, marked with -102, instead of vanishing; the test reads
// units[0] only after checking that the list is not empty.
TEST(Parser, MalformedUnitsAreSyntaxErrors) {
  for (const char* text : {"VOLT: 1", "1VOLT", "*", "VOLT:?", "VOLT::LEV 1", "VOLT 5\"", "SIM:FAULT:ERR 1,\"a\"b\""}) {
    const auto units = parseProgramMessage(text);
    ASSERT_FALSE(units.empty()) << text;
    EXPECT_EQ(units[0].syntaxError, -102) << text;
  }
}

// Upper-case letters form the short form; any spelling between short and long (MEASU) or below
// short (MEA) fails. Bracketed nodes may be left out but not repeated, and case is ignored.
TEST(Parser, HeaderPatternMatchesShortLongAndOptionalNodes) {
  const HeaderPattern pattern("MEASure[:SCALar]:CURRent[:DC]");
  for (const char* header : {"MEAS:CURR", "measure:current", "Meas:Scal:Curr:Dc", "MEASURE:SCALAR:CURRENT", "meas:curr:dc"}) {
    EXPECT_TRUE(pattern.matches(header)) << header;
  }
  for (const char* header : {"MEASU:CURR", "MEA:CURR", "MEAS", "MEAS:CURR:DC:DC", "CURR", "MEAS:VOLT"}) {
    EXPECT_FALSE(pattern.matches(header)) << header;
  }
  EXPECT_TRUE(HeaderPattern("[SOURce:]VOLTage[:LEVel][:IMMediate][:AMPLitude]").matches("SOUR:VOLT:IMM"));
  EXPECT_TRUE(HeaderPattern("*IDN").matches("*idn"));
}

// Both converters return an empty optional on rejection. toNumber takes a sign, a leading or
// trailing point and an exponent, but no suffix, hex, inf or nan.
TEST(Parser, NumbersAndBooleans) {
  EXPECT_EQ(toNumber("12.5"), 12.5);
  EXPECT_EQ(toNumber("-2.5e-3"), -0.0025);
  EXPECT_EQ(toNumber(".5"), 0.5);
  EXPECT_EQ(toNumber("+3."), 3.0);
  for (const char* text : {"", "0x10", "inf", "nan", "1.2.3", "5V", "e5"}) EXPECT_FALSE(toNumber(text)) << text;
  EXPECT_EQ(toBoolean("on"), true);
  EXPECT_EQ(toBoolean("OFF"), false);
  EXPECT_EQ(toBoolean("1"), true);
  EXPECT_EQ(toBoolean("0"), false);
  EXPECT_FALSE(toBoolean("yes"));
}

// The same setting reached through every spelling a client may use.
TEST(Parser, CommandFormsReachTheSameSetting) {
  SessionBench bench;
  // Output 2 is selected first, so the voltage and current that follow in the same message land on
  // output 2.
  bench.send("inst:nsel 2;:SOURce:VOLTage:LEVel:IMMediate:AMPLitude 3.5;curr 0.25");
  for (const char* query : {"VOLT?", "VOLTAGE?", "volt?", ":SOUR:VOLT:LEV?", "Source:Voltage:Level:Immediate:Amplitude?"}) {
    EXPECT_EQ(bench.send(query), "3.5\n") << query;
  }
  for (const char* query : {"INST:NSEL?", "INSTRUMENT:NSELECT?", "instrument:nsel?"}) {
    EXPECT_EQ(bench.send(query), "2\n") << query;
  }
  EXPECT_EQ(bench.send("INST?"), "OUT2\n");
  EXPECT_EQ(bench.send("CURRENT?"), "0.25\n");
  bench.send("INST OUT3");
  EXPECT_EQ(bench.send("INSTrument:NSELect?"), "3\n");
  bench.send("INSTRUMENT:SELECT outp1");
  EXPECT_EQ(bench.send("INST:NSEL?"), "1\n");
  // With the default configuration OUT3 is accepted and OUT4 is out of range (-222), while CH1 is
  // the wrong kind of value (-104).
  bench.send("INST OUT4");
  EXPECT_EQ(bench.send("SYST:ERR?"), "-222,\"Data out of range\"\n");
  bench.send("INST CH1");
  EXPECT_EQ(bench.send("SYSTEM:ERROR:NEXT?"), "-104,\"Data type error\"\n");
  // An unknown header gets no reply; its -113 waits in the error queue.
  EXPECT_EQ(bench.send("VOLTA?"), "");
  EXPECT_EQ(bench.send("SYST:ERR?"), "-113,\"Undefined header\"\n");
}

// A lone CR ends a line, and a trailing semicolon is harmless. "\r\n" gives one reply, not an
// extra empty-message error. The unterminated "*OP" is held and not answered.
TEST(Parser, LineTerminatorsAndEmptyMessages) {
  SessionBench bench;
  EXPECT_EQ(bench.send("*STB?\r"), "0\n");
  EXPECT_EQ(bench.send(""), "");
  EXPECT_EQ(bench.send("*STB?\n"), "0\n");  // the empty message after it gets no reply and no error
  EXPECT_EQ(bench.send("*ESR?;"), "0\n");
  bench.primary->session->receive("*OPC?\n*OPC?\r\n*OP");
  EXPECT_EQ(bench.primary->output(), "1\n1\n");
}


// Numeric parameters as IEEE 488.2 and SCPI define them; each message ends by reading the setting
// and the error queue, so a rejected value shows that it left the setting alone.
struct NumericCase {
  // The replies to all queries in one message, joined by semicolons, without the final line feed
  // that the test appends.
  const char* message;
  const char* reply;
};

// Names a failing case by its message in the test output.
void PrintTo(const NumericCase& numeric, std::ostream* out) { *out << numeric.message; }

class NumericParameter : public ::testing::TestWithParam<NumericCase> {};

TEST_P(NumericParameter, SetsOrRejects) {
  SessionBench bench;
  EXPECT_EQ(bench.send(GetParam().message), GetParam().reply + std::string("\n")) << GetParam().message;
}

constexpr const char* kNoError = "0,\"No error\"";

// Suffixes scale the value: 250000 uA is 0.25 A, and with a 1 MOHM load, 20 V draws 20/1e6 = 2e-05
// A. Voltage runs from 0 to 32 with default 0; current defaults to 5 with maximum 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumericParameter,
    ::testing::Values(
        NumericCase{"VOLT 5 V;VOLT?;SYST:ERR?", "5;0,\"No error\""},
        NumericCase{"VOLT 5V;VOLT?", "5"},
        NumericCase{"VOLT 500 mV;VOLT?", "0.5"},
        NumericCase{"VOLT .012 kV;VOLT?", "12"},
        NumericCase{"VOLT 2.5E6 UV;VOLT?", "2.5"},
        NumericCase{"VOLT 7.5e+0v;VOLT?", "7.5"},
        NumericCase{"CURR 100MA;CURR?", "0.1"},  // "MA" with amperes is milli, as SCPI has it
        NumericCase{"CURR 250000 ua;CURR?", "0.25"},
        NumericCase{"CURR 1 A;CURR?", "1"},
        NumericCase{"VOLT 3;VOLT MAX;VOLT?", "32"},
        NumericCase{"VOLT 3;VOLT minimum;VOLT?", "0"},
        NumericCase{"VOLT 3;VOLT DEF;VOLT?", "0"},
        NumericCase{"CURR 1;CURR DEFault;CURR?;CURR MAX;CURR?", "5;10"},
        NumericCase{"VOLT? MAX;VOLT? MIN;CURR? DEF;CURR? maximum;VOLT?", "32;0;5;10;0"},
        NumericCase{"SIM:LOAD:RES 1,1 MOHM;VOLT 20;OUTP 1;MEAS:CURR?", "2e-05"},  // "MOHM" is megohm
        NumericCase{"VOLT 1;VOLT 5 A;VOLT?;SYST:ERR?", "1;-131,\"Invalid suffix\""},
        NumericCase{"CURR 1;CURR 2 V;CURR?;SYST:ERR?", "1;-131,\"Invalid suffix\""},
        NumericCase{"VOLT 1;VOLT 5 XV;VOLT 5E;VOLT?;SYST:ERR?;SYST:ERR?", "1;-131,\"Invalid suffix\";-131,\"Invalid suffix\""},
        NumericCase{"VOLT 1;VOLT 5 MAV;VOLT?;SYST:ERR?", "1;-222,\"Data out of range\""},  // megavolt
        NumericCase{"VOLT 1;VOLT 33 V;VOLT -1 mV;VOLT?;SYST:ERR?;SYST:ERR?",
                    "1;-222,\"Data out of range\";-222,\"Data out of range\""},
        NumericCase{"*ESE 4 V;*ESE?;SYST:ERR?", "0;-138,\"Suffix not allowed\""},
        NumericCase{"VOLT 1;VOLT HIGH;VOLT?;SYST:ERR?", "1;-224,\"Illegal parameter value\""},
        NumericCase{"*ESE DEF;SYST:ERR?", "-224,\"Illegal parameter value\""},  // no default to name
        NumericCase{"VOLT? 5;VOLT? UP;SYST:ERR?;SYST:ERR?",
                    "-224,\"Illegal parameter value\";-224,\"Illegal parameter value\""},
        NumericCase{"VOLT? MAX,MIN;SYST:ERR?", "-108,\"Parameter not allowed\""},
        NumericCase{"VOLT 1;VOLT 1.2.3;VOLT -;VOLT?;SYST:ERR?;SYST:ERR?",
                    "1;-104,\"Data type error\";-104,\"Data type error\""}));

// A line longer than the limit is dropped whole, up to and including its line feed, with one
// -223; the line after it is read afresh. Its head and tail are commands, so running any part
// of it would show in the voltage.
struct OverLongCase {
  const char* name;
  // The line feed is counted apart, so a case at exactly the limit tests the boundary.
  std::size_t lineBytes;   // without the line feed
  std::size_t chunkBytes;  // as the bytes arrive
  const char* reply;
};

void PrintTo(const OverLongCase& overLong, std::ostream* out) { *out << overLong.name; }

class OverLongLine : public ::testing::TestWithParam<OverLongCase> {};

TEST_P(OverLongLine, IsDroppedWholeWithOneError) {
  const OverLongCase& test = GetParam();
  // "VOLT 2;" and ";VOLT 7" are 7 bytes each, so padding with lineBytes - 14 spaces makes the line
  // exactly lineBytes long; lineBytes below 14 would underflow.
  std::string bytes = "VOLT 2;" + std::string(test.lineBytes - 14, ' ') + ";VOLT 7\nVOLT? ;SYST:ERR?;SYST:ERR?\n";
  SessionBench bench;
  bench.send("VOLT 1");
  // The last chunk may be shorter; substr clamps it to what is left.
  for (std::size_t at = 0; at < bytes.size(); at += test.chunkBytes) {
    bench.primary->session->receive(std::string_view(bytes).substr(at, test.chunkBytes));
  }
  EXPECT_EQ(bench.primary->output(), test.reply + std::string("\n"));
}

constexpr std::size_t kLimit = ClientSession::kMaxMessageBytes;
// The voltage stays at 1, the drop leaves one -223, and the queue is then empty.
constexpr const char* kDropped = "1;-223,\"Too much data\";0,\"No error\"";

// In JustOverWithTheLineFeedLater the first chunk is the whole over-long line without its line
// feed, so the line must be refused before its end is seen. The lambda names each case after its
// name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, OverLongLine,
    ::testing::Values(OverLongCase{"AtTheLimitRuns", kLimit, kLimit + 100, "7;0,\"No error\";0,\"No error\""},
                      OverLongCase{"JustOverInOnePiece", kLimit + 1, kLimit + 100, kDropped},
                      OverLongCase{"JustOverWithTheLineFeedLater", kLimit + 1, kLimit + 1, kDropped},
                      OverLongCase{"SeveralMebibytesInSmallChunks", 3 * kLimit + 5, 4096, kDropped},
                      OverLongCase{"SeveralMebibytesInLargeChunks", 5 * kLimit, 65536, kDropped}),
    [](const auto& info) { return std::string(info.param.name); });

// The *WAI after the 5 V ramp holds both queries and the over-long line. The first query reads an
// empty queue, and the -223 is queued between the two queries, so only the second query reports
// it.
TEST(OverLongLine, ErrorTakesItsPlaceAmongQueuedMessages) {
  SessionBench bench;
  bench.primary->session->receive("SIM:SLEW 100;VOLT 5;*WAI\nSYST:ERR?\n" + std::string(kLimit + 1, 'x') +
                                  "\nSYST:ERR?\n");
  EXPECT_EQ(bench.primary->output(), "");
  bench.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(bench.primary->output(), std::string(kNoError) + "\n-223,\"Too much data\"\n");
}

}  // namespace
}  // namespace dcsim::test
