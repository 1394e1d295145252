// Tokenising program messages and matching headers in their short and long forms.

#include <gtest/gtest.h>

#include "ScpiParser.h"
#include "SessionBench.h"

namespace dcsim::test {
namespace {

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

TEST(Parser, MalformedUnitsAreSyntaxErrors) {
  for (const char* text : {"VOLT: 1", "1VOLT", "*", "VOLT:?", "VOLT::LEV 1", "VOLT 5\"", "SIM:FAULT:ERR 1,\"a\"b\""}) {
    const auto units = parseProgramMessage(text);
    ASSERT_FALSE(units.empty()) << text;
    EXPECT_EQ(units[0].syntaxError, -102) << text;
  }
}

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
  bench.send("INST OUT4");
  EXPECT_EQ(bench.send("SYST:ERR?"), "-222,\"Data out of range\"\n");
  bench.send("INST CH1");
  EXPECT_EQ(bench.send("SYSTEM:ERROR:NEXT?"), "-104,\"Data type error\"\n");
  EXPECT_EQ(bench.send("VOLTA?"), "");
  EXPECT_EQ(bench.send("SYST:ERR?"), "-113,\"Undefined header\"\n");
}

TEST(Parser, LineTerminatorsAndEmptyMessages) {
  SessionBench bench;
  EXPECT_EQ(bench.send("*STB?\r"), "0\n");
  EXPECT_EQ(bench.send(""), "");
  EXPECT_EQ(bench.send("*STB?\n"), "0\n");  // the empty message after it gets no reply and no error
  EXPECT_EQ(bench.send("*ESR?;"), "0\n");
  bench.primary->session->receive("*OPC?\n*OPC?\r\n*OP");
  EXPECT_EQ(bench.primary->output(), "1\n1\n");
}

}  // namespace
}  // namespace dcsim::test
