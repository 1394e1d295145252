// Outputs, loads, the current limit and voltage slew.

#include <gtest/gtest.h>

#include "SessionBench.h"
#include "SupplyModel.h"

namespace dcsim::test {
namespace {

using std::chrono::milliseconds;

class Supply : public ::testing::Test {
 protected:
  // With a 10 Ω default load, a 5 A default limit and zero slew, every reading at t0 already
  // equals its setting.
  SupplyModel supply{SupplyConfig{.outputs = 3, .maxVoltage = 32, .maxCurrent = 10, .defaultCurrentLimit = 5,
                                  .loadResistance = 10, .slew = milliseconds(0)}};
  TimePoint t0{};

  // Selecting first is required, because setVoltage and setOutputOn act on whichever output is
  // selected.
  void setOn(int output, double volts) {
    supply.select(output);
    supply.setVoltage(volts, t0);
    supply.setOutputOn(true);
  }
};

TEST_F(Supply, ResistiveLoadFollowsVoltageAndOutputState) {
  supply.setVoltage(12.0, t0);
  EXPECT_EQ(supply.measuredVoltage(t0), 0.0);  // off reads 0 V and 0 A
  EXPECT_EQ(supply.measuredCurrent(t0), 0.0);
  supply.setOutputOn(true);
  EXPECT_DOUBLE_EQ(supply.measuredVoltage(t0), 12.0);
  // Worked: 12 V across 10 Ω gives 1.2 A.
  EXPECT_DOUBLE_EQ(supply.measuredCurrent(t0), 1.2);
  supply.setOutputEnabled(false);
  EXPECT_EQ(supply.measuredCurrent(t0), 0.0);
}

// Worked: 30 V across 10 Ω would draw 3 A. The 2 A limit caps the current, and the voltage falls
// to 2 A × 10 Ω = 20 V.
TEST_F(Supply, CurrentLimitClipsIntoConstantCurrent) {
  setOn(1, 30.0);
  supply.setCurrentLimit(2.0);
  EXPECT_DOUBLE_EQ(supply.measuredCurrent(t0), 2.0);
  EXPECT_DOUBLE_EQ(supply.measuredVoltage(t0), 20.0);
}

TEST_F(Supply, LoadCurrentSetDirectlyAndBackToResistive) {
  setOn(2, 28.0);
  supply.setLoadCurrent(2, 0.281);
  EXPECT_DOUBLE_EQ(supply.measuredCurrent(t0), 0.281);
  EXPECT_DOUBLE_EQ(supply.measuredVoltage(t0), 28.0);
  // Worked: a demand of 10 A is capped at 5 A. The voltage scales by 5/10, so 28 V × 0.5 = 14 V.
  supply.setLoadCurrent(2, 10.0);  // more than the 5 A limit: the voltage sags with it
  EXPECT_DOUBLE_EQ(supply.measuredCurrent(t0), 5.0);
  EXPECT_DOUBLE_EQ(supply.measuredVoltage(t0), 14.0);
  supply.setLoadResistance(2, 56.0);
  // Setting a resistance replaces the fixed load current: 28 V / 56 Ω = 0.5 A.
  EXPECT_DOUBLE_EQ(supply.measuredCurrent(t0), 0.5);
  supply.setVoltage(0.0, t0);
  supply.setLoadCurrent(2, 1.0);
  EXPECT_EQ(supply.measuredCurrent(t0), 0.0);  // no voltage, no current
}

// Output 3's load current leaves output 1 on its resistive load: 5 V / 10 Ω = 0.5 A. Output 2
// keeps its power-on state.
TEST_F(Supply, OutputsAreIndependent) {
  setOn(1, 5.0);
  setOn(3, 7.0);
  supply.setLoadCurrent(3, 0.5);
  supply.select(1);
  EXPECT_DOUBLE_EQ(supply.measuredCurrent(t0), 0.5);
  EXPECT_DOUBLE_EQ(supply.voltageSetting(), 5.0);
  supply.select(2);
  EXPECT_EQ(supply.voltageSetting(), 0.0);
  EXPECT_FALSE(supply.outputOn());
}

// The slew is a time per change, not a rate. From 0 V to 10 V over 100 ms, 25 ms in reads 2.5 V.
// The change at 50 ms starts from 5 V and takes another full 100 ms, so it reads 2.5 V at 100 ms
// and 0 V at 150 ms.
TEST_F(Supply, VoltageRampsOverTheSlewTime) {
  supply.setSlew(milliseconds(100));
  setOn(1, 10.0);
  EXPECT_DOUBLE_EQ(supply.voltageSetting(), 10.0);  // the setting is there at once
  EXPECT_DOUBLE_EQ(supply.measuredVoltage(t0 + milliseconds(25)), 2.5);
  EXPECT_EQ(supply.settledAt(), t0 + milliseconds(100));
  // A change in mid-ramp starts from where the output is.
  supply.setVoltage(0.0, t0 + milliseconds(50));
  EXPECT_DOUBLE_EQ(supply.measuredVoltage(t0 + milliseconds(100)), 2.5);
  EXPECT_DOUBLE_EQ(supply.measuredVoltage(t0 + milliseconds(150)), 0.0);
}

// After reset, output 1 is selected and output 2 is back at 0 V, the 5 A limit and off. Its 0.3 A
// load current survives and shows up again once the output is powered.
TEST_F(Supply, ResetRestoresSettingsButKeepsLoads) {
  setOn(2, 9.0);
  supply.setCurrentLimit(1.0);
  supply.setLoadCurrent(2, 0.3);
  supply.reset();
  EXPECT_EQ(supply.selected(), 1);
  supply.select(2);
  EXPECT_EQ(supply.voltageSetting(), 0.0);
  EXPECT_EQ(supply.currentLimit(), 5.0);
  EXPECT_FALSE(supply.outputOn());
  supply.setVoltage(9.0, t0);
  supply.setOutputOn(true);
  EXPECT_DOUBLE_EQ(supply.measuredCurrent(t0), 0.3);
}

TEST(SupplyCommands, PlugInSetUpAndMeasurementDialogue) {
  SessionBench bench;
  // After each step, "*OPC?" answering 1 together with "*STB?" answering 0 shows the step left no
  // error and no unread reply.
  for (const char* line : {"INST:NSEL 1", "VOLT 28.000000", "OUTP:SEL 1", "OUTP 1", "*WAI"}) {
    EXPECT_EQ(bench.send(std::string(line) + ";*OPC?"), "1\n") << line;
    EXPECT_EQ(bench.send("*STB?"), "0\n") << line;
  }
  EXPECT_EQ(bench.send("VOLT?"), "28\n");
  EXPECT_EQ(bench.send("OUTP?;OUTP:SEL?"), "1;1\n");
  // Worked: 28 V across the bench's 10 Ω load gives 0.28 A.
  EXPECT_EQ(bench.send("INST OUT1;MEAS:CURR?"), "0.28\n");
  EXPECT_EQ(bench.send("INST OUT1;MEAS:VOLT?"), "28\n");
  bench.send("SIM:LOAD:CURR 1,0.123456789012345678");
  EXPECT_EQ(bench.send("MEAS:CURR?"), "0.12345678901234568\n");  // full double precision
  EXPECT_EQ(bench.send("INST OUT2;MEAS:CURR?;MEAS:VOLT?"), "0;0\n");
  bench.send("SIM:LOAD:CURR 4,1");
  bench.send("SIM:LOAD:RES 1,0");
  // Each rejected load command queues its own -222 entry, in order.
  EXPECT_EQ(bench.send("SYST:ERR?;SYST:ERR?"), "-222,\"Data out of range\";-222,\"Data out of range\"\n");
}

TEST(SupplyCommands, ResolutionMimicsARealSupply) {
  InstrumentConfig config;
  config.resolutionDigits = 6;
  SessionBench bench(config);
  bench.send("VOLT 28.1;OUTP 1");
  // With six resolution digits, replies use signed scientific notation: 28.1 V / 10 Ω = 2.81 A is
  // shown as +2.81000E-01.
  EXPECT_EQ(bench.send("MEAS:CURR?"), "+2.81000E-01\n");
  EXPECT_EQ(bench.send("VOLT?"), "+2.81000E+01\n");
}

}  // namespace
}  // namespace dcsim::test
