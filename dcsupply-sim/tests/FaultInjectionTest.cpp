// Fault injection as seen through the session's write and close callbacks.

#include <gtest/gtest.h>

#include "SessionBench.h"

namespace dcsim::test {
namespace {

using std::chrono::milliseconds;

// 47 bytes with the newline; SplitReplyIsWrittenInPieces counts on that length.
constexpr const char* kIdentity = "Pae Simulation,DC Supply Simulator,SIM0001,1.0\n";

// The *IDN? reply is held for 5000 ms, and the *OPC? reply queues behind it. Switching the delay
// off from another connection does not shorten a delay already running, so both replies appear
// together, in order, at 5000 ms.
TEST(Faults, DelayedReplyArrivesLateAndHoldsBackTheConnection) {
  SessionBench bench;
  SessionBench::Client& other = bench.connect();
  bench.send("SIM:FAULT:DEL 5000");
  EXPECT_EQ(bench.send("*IDN?"), "");
  bench.primary->session->receive("*OPC?\n");
  bench.advance(milliseconds(4999));
  EXPECT_EQ(bench.primary->output(), "");
  bench.send(other, "SIM:FAULT:DEL 0");  // the late reply stays delayed
  bench.advance(milliseconds(1));
  EXPECT_EQ(bench.primary->output(), std::string(kIdentity) + "1\n");
}

// With a count of 1, only the first *OPC? waits 200 ms. The delayed reply is written during
// advance and comes back together with the immediate second reply.
TEST(Faults, DelayForAFewRepliesOnly) {
  SessionBench bench;
  bench.send("SIM:FAULT:DEL 200,1");
  EXPECT_EQ(bench.send("*OPC?"), "");
  bench.advance(milliseconds(200));
  EXPECT_EQ(bench.send("*OPC?"), "1\n1\n");
}

// Silencing matches the command, not its spelling, so the long form is silenced too. In a compound
// message only *OPC? answers, no error is queued, and naming an unknown query gives -224.
TEST(Faults, SilencedQueryGetsNoReplyButRunsAndOthersAnswer) {
  SessionBench bench;
  bench.send("SIM:FAULT:NOREP \"MEAS:CURR?\"");
  EXPECT_EQ(bench.send("MEASure:CURRent:DC?"), "");
  EXPECT_EQ(bench.send("MEAS:CURR?;*OPC?"), "1\n");
  EXPECT_EQ(bench.send("SYST:ERR?"), "0,\"No error\"\n");
  bench.send("SIM:FAULT:NOREP \"\"");
  EXPECT_EQ(bench.send("MEAS:CURR?"), "0\n");
  bench.send("SIM:FAULT:NOREP \"NOPE?\"");
  EXPECT_EQ(bench.send("SYST:ERR?"), "-224,\"Illegal parameter value\"\n");
}

// The count spans connections: the primary's *OPC? is message 1 and the other's VOLT 3 is message
// 2. Message 3 closes the primary without running, so VOLT stays 3.
TEST(Faults, ConnectionDroppedAfterNMessages) {
  SessionBench bench;
  SessionBench::Client& other = bench.connect();
  bench.send("SIM:FAULT:DROP 2");
  EXPECT_EQ(bench.send("*OPC?"), "1\n");
  EXPECT_EQ(bench.send(other, "VOLT 3"), "");  // messages count on every connection
  EXPECT_EQ(bench.send("VOLT 4;*OPC?"), "");
  EXPECT_TRUE(bench.primary->closed);
  EXPECT_EQ(bench.send(other, "VOLT?"), "3\n");  // the dropped message never ran; once only
}

// The first reply is whole, the second is cut partway, and then the connection closes.
TEST(Faults, ReplyCutInTheMiddleClosesTheConnection) {
  SessionBench bench;
  bench.send("SIM:FAULT:CUT 2");
  EXPECT_EQ(bench.send("*OPC?"), "1\n");
  const std::string cut = bench.send("*IDN?");
  EXPECT_FALSE(cut.empty());
  EXPECT_EQ(cut, std::string(kIdentity).substr(0, cut.size()));
  EXPECT_LT(cut.size(), std::string(kIdentity).size());
  EXPECT_TRUE(bench.primary->closed);
}

TEST(Faults, GarbageReplyReplacesOneReplyOnly) {
  SessionBench bench;
  bench.send("SIM:FAULT:GARB 1");
  const std::string garbage = bench.send("VOLT?");
  ASSERT_FALSE(garbage.empty());
  EXPECT_EQ(garbage.back(), '\n');
  EXPECT_EQ(garbage.find('\n'), garbage.size() - 1);  // still one line
  EXPECT_NE(garbage, "0\n");
  EXPECT_EQ(bench.send("VOLT?"), "0\n");
}

// 47 bytes in pieces of 8 make six writes (5 × 8 + 7), and "1\n" is the seventh. Ten 5 ms steps
// leave time for every piece.
TEST(Faults, SplitReplyIsWrittenInPieces) {
  SessionBench bench;
  bench.send("SIM:FAULT:SPL 8");
  bench.primary->session->receive("*IDN?\n*OPC?\n");
  for (int i = 0; i < 10; ++i) bench.advance(milliseconds(5));
  const auto& writes = bench.primary->writes;
  ASSERT_EQ(writes.size(), 7u);  // 47 bytes of identity in six pieces, then the short reply
  for (const std::string& piece : writes) EXPECT_LE(piece.size(), 8u);
  EXPECT_EQ(bench.primary->output(), std::string(kIdentity) + "1\n");
}

// CLEar comes last in the same message, so none of the faults armed before it touch the following
// *OPC?.
TEST(Faults, ClearDisarmsEverything) {
  SessionBench bench;
  bench.send("SIM:FAULT:DEL 100;:SIM:FAULT:GARB 1;:SIM:FAULT:CUT 1;:SIM:FAULT:DROP 0;:SIM:FAULT:NOREP \"*OPC?\";"
             ":SIM:FAULT:SPL 1;:SIM:FAULT:CLE");
  EXPECT_EQ(bench.send("*OPC?"), "1\n");
  EXPECT_FALSE(bench.primary->closed);
}

}  // namespace
}  // namespace dcsim::test
