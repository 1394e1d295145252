// The IEEE 488.2 status model as clients see it: commands in, then the replies of status queries.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "SessionBench.h"
#include "StatusModel.h"

namespace dcsim::test {
namespace {

// Each case sends its commands first and ignores their replies, then runs its checks in order.
// Order matters because some queries change state: a second "*ESR?" reads 0 after the first has
// cleared the register.
struct StatusCase {
  const char* name;
  std::vector<std::string> commands;
  std::vector<std::pair<std::string, std::string>> checks;  // query, expected reply line
};

// GoogleTest finds this overload by argument-dependent lookup, so a failing case is printed by its
// name rather than as raw bytes.
void PrintTo(const StatusCase& statusCase, std::ostream* out) { *out << statusCase.name; }

class StatusSequence : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusSequence, RepliesMatch) {
  SessionBench bench;
  for (const std::string& command : GetParam().commands) bench.send(command);
  for (const auto& [query, expected] : GetParam().checks) {
    // The bench's reply keeps its line feed, so one is appended to the expected text.
    EXPECT_EQ(bench.send(query), expected + "\n") << "after " << query;
  }
}

// Worked bits: STB 4 is the error-queue bit and 16 is MAV. ESR bits are 32 command, 16 execution,
// 8 device, 4 query and 1 OPC. With "*ESE 32", a command error sets the event summary, giving STB
// 32+4 = 36; "*SRE 4" adds the master summary, giving 64+4 = 68. "*SRE 255" reads back 191 because
// bit 6 (64) is not stored. In "*STB?;*STB?" the first reply is still pending when the second
// runs, hence "0;16". In the overflow case, nine errors keep their places and the tenth place
// becomes -350; ESR 48 still carries both error classes.
const std::vector<StatusCase> kStatusCases = {
    {"PowerOnIsClean", {}, {{"*ESR?", "0"}, {"*STB?", "0"}, {"SYST:ERR?", "0,\"No error\""}}},
    {"UnknownHeaderIsCommandError",
     {"FOO:BAR 1"},
     {{"*STB?", "4"}, {"*ESR?", "32"}, {"SYST:ERR?", "-113,\"Undefined header\""}, {"*STB?", "0"}}},
    {"OutOfRangeIsExecutionError", {"VOLT 99"}, {{"*ESR?", "16"}, {"SYST:ERR?", "-222,\"Data out of range\""}}},
    {"NegativeVoltageIsOutOfRange", {"VOLT -0.500000"}, {{"SYST:ERR?", "-222,\"Data out of range\""}, {"VOLT?", "0"}}},
    {"EsrReadClearsRegisterNotQueue", {"FOO"}, {{"*ESR?", "32"}, {"*ESR?", "0"}, {"*STB?", "4"}}},
    {"EventSummaryFollowsEnableMask",
     {"*ESE 32", "FOO"},
     {{"*STB?", "36"}, {"*ESE?", "32"}, {"*ESR?", "32"}, {"*STB?", "4"}}},
    {"EventSummaryMaskedOut", {"*ESE 16", "FOO"}, {{"*STB?", "4"}}},
    {"ServiceRequestSetsMasterSummary", {"*SRE 4", "FOO"}, {{"*STB?", "68"}, {"*SRE?", "4"}}},
    {"ServiceEnableIgnoresBit6", {"*SRE 255"}, {{"*SRE?", "191"}}},
    {"ClsClearsEventsAndQueue", {"*ESE 32", "FOO", "*CLS"}, {{"*STB?", "0"}, {"*ESR?", "0"}, {"*ESE?", "32"}}},
    {"RstLeavesStatusAlone", {"FOO", "*RST"}, {{"*STB?", "4"}, {"*ESR?", "32"}}},
    {"MessageAvailableWhileResponsePending", {}, {{"*STB?;*STB?", "0;16"}}},
    {"OpcWithNothingPending", {"*OPC"}, {{"*ESR?", "1"}}},
    {"TriggerIsTakenWithoutError", {"*TRG"}, {{"*ESR?", "0"}, {"SYST:ERR?", "0,\"No error\""}}},
    {"QueueKeepsOrder",
     {"FOO", "VOLT 99"},
     {{"SYST:ERR?", "-113,\"Undefined header\""}, {"SYST:ERR?", "-222,\"Data out of range\""},
      {"SYST:ERR?", "0,\"No error\""}}},
    {"QueueOverflowReplacesLastEntry",
     {"FOO", "FOO", "FOO", "FOO", "FOO", "FOO", "FOO", "FOO", "FOO", "VOLT 99", "VOLT 99"},
     {{"*ESR?", "48"}, {"SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?",
                        "-113,\"Undefined header\";-113,\"Undefined header\";-113,\"Undefined header\";"
                        "-113,\"Undefined header\";-113,\"Undefined header\";-113,\"Undefined header\";"
                        "-113,\"Undefined header\";-113,\"Undefined header\";-113,\"Undefined header\""},
      {"SYST:ERR?", "-350,\"Queue overflow\""}, {"SYST:ERR?", "0,\"No error\""}}},
    {"QueryFormOfCommandOnly", {"*RST?"}, {{"SYST:ERR?", "-113,\"Undefined header\""}}},
    {"CommandFormOfQueryOnly", {"*IDN"}, {{"SYST:ERR?", "-113,\"Undefined header\""}}},
    {"MissingParameter", {"VOLT"}, {{"SYST:ERR?", "-109,\"Missing parameter\""}}},
    {"ExtraParameter", {"VOLT 1,2"}, {{"SYST:ERR?", "-108,\"Parameter not allowed\""}, {"VOLT?", "0"}}},
    {"QueryTakesNoParameter", {"*IDN? 1"}, {{"SYST:ERR?", "-108,\"Parameter not allowed\""}}},
    {"WrongDataType", {"VOLT \"5\"", "OUTP maybe"}, {{"SYST:ERR?", "-104,\"Data type error\""},
                                                   {"SYST:ERR?", "-104,\"Data type error\""}}},
    {"UnterminatedStringIsSyntaxError", {"VOLT \"5"}, {{"SYST:ERR?", "-102,\"Syntax error\""}, {"*ESR?", "32"}}},
    {"InjectedCommandError", {"SIM:FAULT:ERR -100"}, {{"*ESR?", "32"}, {"SYST:ERR?", "-100,\"Command error\""}}},
    {"InjectedExecutionError", {"SIM:FAULT:ERR -200"}, {{"*ESR?", "16"}, {"*STB?", "4"}}},
    {"InjectedDeviceError", {"SIM:FAULT:ERR -300"}, {{"*ESR?", "8"}, {"SYST:ERR?", "-300,\"Device-specific error\""}}},
    {"InjectedQueryError", {"SIM:FAULT:ERR -400"}, {{"*ESR?", "4"}, {"SYST:ERR?", "-400,\"Query error\""}}},
    {"InjectedErrorWithOwnText",
     {"SIM:FAULT:ERR -241,\"Hardware missing\""},
     {{"*ESR?", "16"}, {"SYST:ERR?", "-241,\"Hardware missing\""}}},
    {"InjectedUnlistedCodeTakesClassText", {"SIM:FAULT:ERR -330"}, {{"SYST:ERR?", "-330,\"Device-specific error\""}}},
    {"InjectedPositiveCodeIsDeviceDependent", {"SIM:FAULT:ERR 17"}, {{"*ESR?", "8"}}},
};

// The generator returns each case's name as the test-name suffix, so names must be unique and hold
// only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, StatusSequence, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Both clients share the error queue and the event register. Reading "*ESR?" from the second
// client clears the register for the first as well.
TEST(StatusModel, StatusStateIsSharedButMessageAvailableIsPerClient) {
  SessionBench bench;
  SessionBench::Client& other = bench.connect();
  bench.send("FOO");
  // The other client sees the shared error queue, and its own empty output queue.
  EXPECT_EQ(bench.send(other, "*STB?"), "4\n");
  EXPECT_EQ(bench.send(other, "*ESR?"), "32\n");
  EXPECT_EQ(bench.send("*ESR?"), "0\n");
  const std::string reply = bench.send(other, "*IDN?;*STB?");
  // The pending "*IDN?" reply sets this client's MAV: 16 + 4 = 20. Only the text after the last
  // ';' is compared, so the identity string does not matter here.
  EXPECT_EQ(reply.substr(reply.rfind(';')), ";20\n");
}

TEST(StatusModel, RegisterLevelBehaviour) {
  // A queue of three places: once two entries are held, the next error becomes the overflow entry.
  StatusModel status(3);
  status.pushError(-113);
  status.pushError(-222);
  status.pushError(-400);  // the last free place is taken by the overflow entry
  EXPECT_EQ(status.errorCount(), 3u);
  // The dropped -400 still sets the query-error event bit.
  EXPECT_EQ(status.events(), StatusModel::kCommandError | StatusModel::kExecutionError | StatusModel::kQueryError);
  EXPECT_EQ(status.popError(), "-113,\"Undefined header\"");
  EXPECT_EQ(status.popError(), "-222,\"Data out of range\"");
  EXPECT_EQ(status.popError(), "-350,\"Queue overflow\"");
  EXPECT_EQ(status.statusByte(false), 0);
}

}  // namespace
}  // namespace dcsim::test
