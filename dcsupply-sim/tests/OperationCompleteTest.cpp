// Pending voltage changes and the commands that wait for them.

#include <gtest/gtest.h>

#include "SessionBench.h"

namespace dcsim::test {
namespace {

using std::chrono::milliseconds;

// Every test starts with SIM:SLEW 100 and the output on, so a 0 to 10 V change takes 100 ms of
// bench time: still pending at 99 ms, settled at 100 ms.
class Slewing : public ::testing::Test {
 protected:
  Slewing() {
    bench.send("SIM:SLEW 100");
    bench.send("OUTP 1");
  }
  SessionBench bench;
};

TEST_F(Slewing, OpcQueryAnswersOnceTheChangeHasSettled) {
  EXPECT_EQ(bench.send("SIM:SLEW?"), "100\n");
  // The *OPC? reply is held back rather than sent, so the send returns nothing until the clock
  // reaches the end of the ramp.
  EXPECT_EQ(bench.send("VOLT 10;*OPC?"), "");
  bench.advance(milliseconds(99));
  EXPECT_EQ(bench.primary->output(), "");
  bench.advance(milliseconds(1));
  EXPECT_EQ(bench.primary->output(), "1\n");
}

TEST_F(Slewing, WaitHoldsBackTheRestOfTheMessageAndLaterMessages) {
  // *WAI stops MEAS:VOLT? and also the next message, *IDN?, which arrives while the wait is
  // pending; both replies appear only after the full 100 ms, in order.
  bench.send("VOLT 10;*WAI;MEAS:VOLT?");
  bench.primary->session->receive("*IDN?\n");
  bench.advance(milliseconds(50));
  EXPECT_EQ(bench.primary->output(), "");
  bench.advance(milliseconds(50));
  EXPECT_EQ(bench.primary->output().substr(0, 3), "10\n");
  EXPECT_NE(bench.primary->output().find("Simulator"), std::string::npos);
}

TEST_F(Slewing, OtherClientsAreServedWhileOneWaits) {
  SessionBench::Client& other = bench.connect();
  bench.send("VOLT 10;*OPC?");
  bench.advance(milliseconds(50));
  // At 50 ms the measured voltage is half of the 10 V ramp, while VOLT? on the next line reports
  // the set point, not the reading.
  EXPECT_EQ(bench.send(other, "MEAS:VOLT?"), "5\n");  // half-way up the ramp
  EXPECT_EQ(bench.send(other, "VOLT?"), "10\n");
  bench.advance(milliseconds(50));
  EXPECT_EQ(bench.primary->output(), "1\n");
}

// With *ESE 1, the operation-complete bit of the event register feeds status byte bit 5, so *STB?
// reads 32 once it is set. The second change, made at 60 ms, keeps the operation pending past 120
// ms; by 160 ms it has settled.
TEST_F(Slewing, OpcCommandSetsOperationCompleteWhenDone) {
  SessionBench::Client& other = bench.connect();
  bench.send("*ESE 1;VOLT 10;*OPC");
  EXPECT_EQ(bench.send(other, "*ESR?"), "0\n");
  bench.advance(milliseconds(60));
  bench.send(other, "VOLT 20");  // a later change moves the end of the pending operations
  bench.advance(milliseconds(60));
  EXPECT_EQ(bench.send(other, "*STB?"), "0\n");
  bench.advance(milliseconds(40));
  EXPECT_EQ(bench.send(other, "*STB?"), "32\n");
  EXPECT_EQ(bench.send(other, "*ESR?"), "1\n");
}

// *CLS drops the pending *OPC, so even after the ramp has long ended the event register stays at
// 0.
TEST_F(Slewing, ClsCancelsAPendingOpc) {
  bench.send("VOLT 10;*OPC");
  bench.send("*CLS");
  bench.advance(milliseconds(200));
  EXPECT_EQ(bench.send("*ESR?"), "0\n");
}

// Without SIM:SLEW a change settles at once, so neither *WAI nor *OPC? holds anything back.
TEST(NoSlew, WaitingCommandsCompleteAtOnce) {
  SessionBench bench;
  EXPECT_EQ(bench.send("VOLT 10;*WAI;*OPC?"), "1\n");
}

}  // namespace
}  // namespace dcsim::test
