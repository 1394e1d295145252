/*
 * Tests the status check that follows a completed DeviceOutput. The status byte comes from
 * viReadSTB, or from a "*STB?" query on serial resources. Its bits decide whether the error queue,
 * the event status register or a waiting message is read next. Each case scripts the fake's status
 * bytes and query replies. It then compares the returned code, the VISA calls made after the
 * "*OPC?" reply was read, and the traced texts.
 */
#include "VisaIoTest.h"

namespace RuDad::PowerAddedEfficiency::Testing {
namespace {

using Testing::PrintTo;

const std::string kMavMismatch = "ReadSTB-error (MAV set while first read, but not at second read.)";

// One scripted viReadSTB answer: its return status and the byte it delivers.
struct ScriptedStb {
    ViStatus status;
    ViUInt32 value;
};

// A successful read of the given byte.
ScriptedStb Stb(ViUInt32 value)
{
    return {VI_SUCCESS, value};
}

struct StatusCase {
    const char* name;
    std::string resource;
    std::vector<ScriptedStb> statusBytes;                       // answers of viReadSTB, in order
    std::vector<std::pair<std::string, std::string>> replies;  // instrument answers to queries
    std::string waitingMessage;                                 // in the output queue after "*OPC?"
    Calls calls;                                                // after the "*OPC?" reply was read
    std::int32_t code;
    std::vector<std::string> traced;  // texts handed to the sink, in order, dumps left out
};

// Runs "OUTP 1" through DeviceOutput, whose completion is followed by the status check.
class DetectErrorTest : public VisaIoTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(DetectErrorTest, FollowsTheStatusByte)
{
    const StatusCase& c = GetParam();
    CVisaParams params(c.resource);
    for (const ScriptedStb& statusByte : c.statusBytes) {
        fake.Script("viReadSTB", statusByte.status, statusByte.value);
    }
    for (const auto& [query, reply] : c.replies) {
        fake.OnWrite(query, reply);
    }
    // The waiting message follows the "1" in the same reply, so after the completion read it is
    // still queued for the message-available branch to read.
    if (!c.waitingMessage.empty()) {
        fake.OnWrite("*OPC?", "1\n" + c.waitingMessage);
    }
    EXPECT_EQ(Io().DeviceOutput(&params, "OUTP 1", 0, 3000), c.code);

    const Calls all = fake.Calls();
    // The first read recorded in this form is the "*OPC?" completion read; every call after it
    // belongs to the status check.
    const auto completion = std::find(all.begin(), all.end(), "viRead(101,1023)");
    ASSERT_NE(completion, all.end());
    EXPECT_EQ(Calls(completion + 1, all.end()), c.calls);

    std::vector<std::string> traced;
    for (const std::string& text : TracedTexts()) {
        // Leaves out the history dump lines, so only error and diagnostic texts are compared.
        if (text.rfind("VI-command[%d]: ", 0) != 0) {
            traced.push_back(text);
        }
    }
    EXPECT_EQ(traced, c.traced);
}

// Expected trace for a waiting message: the message-available text with its placeholders unfilled,
// then the resource, the command and the message read, joined without separators.
const std::string kMavLine = ErrorText(149) + kSocketResource + "*OPC?" + "stale\n";

// Bit 4 sends "SYST:ERR?", bit 32 sends "*ESR?" and bit 16 reads a waiting message. Byte 36 sets
// both 4 and 32, yet only the queue is asked. An "*ESR?" answer of 48 (32+16) traces command and
// execution errors and returns 144. On serial resources the byte comes from "*STB?", whose reply
// must be digits ending in a bare line feed; a carriage return, a blank or no reply gives 147.
INSTANTIATE_TEST_SUITE_P(
    StatusBytes, DetectErrorTest,
    testing::Values(
        StatusCase{"NothingPending", kSocketResource, {Stb(0)}, {}, "", {"viReadSTB(101)"}, 0, {}},
        StatusCase{"ErrorQueueTakesPrecedenceOverTheEventSummary",
                   kSocketResource,
                   {Stb(36)},
                   {{"SYST:ERR?", "-113,\"Undefined header\"\n"}},
                   "",
                   {"viReadSTB(101)", "viWrite(101,SYST:ERR?\\n,10)", "viRead(101,1023)"},
                   144,
                   {ErrorText(144)}},
        StatusCase{"EveryEventBitIsReportedTheFirstWins",
                   kSocketResource,
                   {Stb(32)},
                   {{"*ESR?", "+48\n"}},
                   "",
                   {"viReadSTB(101)", "viWrite(101,*ESR?\\n,6)", "viRead(101,1023)"},
                   144,
                   {ErrorText(144), ErrorText(146)}},
        StatusCase{"QueryError", kSocketResource, {Stb(32)}, {{"*ESR?", "4\n"}}, "",
                   {"viReadSTB(101)", "viWrite(101,*ESR?\\n,6)", "viRead(101,1023)"}, 147, {ErrorText(147)}},
        StatusCase{"DeviceDependentError", kSocketResource, {Stb(32)}, {{"*ESR?", "8\n"}}, "",
                   {"viReadSTB(101)", "viWrite(101,*ESR?\\n,6)", "viRead(101,1023)"}, 145, {ErrorText(145)}},
        StatusCase{"OperationCompleteOnly", kSocketResource, {Stb(32)}, {{"*ESR?", "1\n"}}, "",
                   {"viReadSTB(101)", "viWrite(101,*ESR?\\n,6)", "viRead(101,1023)"}, 0, {}},
        StatusCase{"EventRegisterReplyWithoutANumber", kSocketResource, {Stb(32)}, {{"*ESR?", "none\n"}}, "",
                   {"viReadSTB(101)", "viWrite(101,*ESR?\\n,6)", "viRead(101,1023)"}, 0, {}},
        StatusCase{"EventRegisterQueryFails", kSocketResource, {Stb(32)}, {{"*ESR?", ""}}, "",
                   {"viReadSTB(101)", "viWrite(101,*ESR?\\n,6)", "viRead(101,1023)", "viClose(101)"}, 28,
                   {ErrorText(28)}},
        StatusCase{"WaitingMessageIsReadAndDroppedThenTheQueueChecked",
                   kSocketResource,
                   {Stb(20), Stb(16)},
                   {{"SYST:ERR?", "0,\"No error\"\n"}},
                   "stale\n",
                   {"viReadSTB(101)", "viReadSTB(101)", "viRead(101,1023)", "viWrite(101,SYST:ERR?\\n,10)",
                    "viRead(101,1023)"},
                   0,
                   {kMavLine}},
        StatusCase{"MessageGoneAtTheSecondReadIsTracedWithTheHistory",
                   kSocketResource,
                   {Stb(16), Stb(0)},
                   {},
                   "",
                   {"viReadSTB(101)", "viReadSTB(101)"},
                   0,
                   {kMavMismatch}},
        StatusCase{"StatusByteUnreadable", kSocketResource, {{VI_ERROR_IO, 0}}, {}, "", {"viReadSTB(101)"}, 55, {ErrorText(55)}},
        StatusCase{"SerialStatusByteByQuery", kSerialResource, {}, {{"*STB?\n", "0\n"}}, "",
                   {"viWrite(101,*STB?\\n\\n,7)", "viRead(101,1023)"}, 0, {}},
        StatusCase{"SerialBareLineFeedReadsAsZero", kSerialResource, {}, {{"*STB?\n", "\n"}}, "",
                   {"viWrite(101,*STB?\\n\\n,7)", "viRead(101,1023)"}, 0, {}},
        StatusCase{"SerialReplyWithCarriageReturn", kSerialResource, {}, {{"*STB?\n", "0\r\n"}}, "",
                   {"viWrite(101,*STB?\\n\\n,7)", "viRead(101,1023)"}, 147, {ErrorText(147)}},
        StatusCase{"SerialReplyWithBlankBeforeTheLineFeed", kSerialResource, {}, {{"*STB?\n", "0 \n"}}, "",
                   {"viWrite(101,*STB?\\n\\n,7)", "viRead(101,1023)"}, 147, {ErrorText(147)}},
        StatusCase{"SerialWithoutReply", kSerialResource, {}, {{"*STB?\n", ""}}, "",
                   {"viWrite(101,*STB?\\n\\n,7)", "viRead(101,1023)"}, 147,
                   {ErrorText(28), ErrorText(147)}},
        StatusCase{"SerialMessageAvailableIsConfirmedByReadSTB",
                   kSerialResource,
                   {Stb(16)},
                   {{"*STB?\n", " +16\n"}},
                   "",
                   {"viWrite(101,*STB?\\n\\n,7)", "viRead(101,1023)", "viReadSTB(101)", "viRead(101,1023)"},
                   0,
                   {ErrorText(28), ErrorText(149) + kSerialResource + "*OPC?"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The error queue's entry is judged by its SCPI class, onto the codes of the
// event status bits; events and replies without a number are no failure.
TEST_F(VisaIoTest, ErrorQueueEntryIsJudgedByItsClass)
{
    // SCPI classes by number: -100 to -199 give 144, -200 to -299 give 146, -300 to -399 and
    // positive numbers give 145, -400 to -499 give 147. Zero, -1 to -99, -500 and below, and
    // replies without a number all give 0.
    const struct {
        const char* reply;
        std::int32_t code;
    } cases[] = {
        {"0,\"No error\"\n", 0},
        {"+0,\"No error\"\n", 0},
        {"-100,\"Command error\"\n", 144},
        {"-199,\"x\"\n", 144},
        {"-200,\"Execution error\"\n", 146},
        {" -222,\"Data out of range\"\n", 146},
        {"-299,\"x\"\n", 146},
        {"-300,\"Device-specific error\"\n", 145},
        {"-350,\"Queue overflow\"\n", 145},
        {"-399,\"x\"\n", 145},
        {"-400,\"Query error\"\n", 147},
        {"-499,\"x\"\n", 147},
        {"1,\"Instrument error\"\n", 145},
        {"+2147483647,\"x\"\n", 145},
        {"99999999999999999999,\"x\"\n", 145},
        {"-99,\"x\"\n", 0},
        {"-500,\"Power on\"\n", 0},
        {"-800,\"Operation complete\"\n", 0},
        {"-99999999999999999999,\"x\"\n", 0},
        {"\"No error\"\n", 0},
        {"\n", 0},
    };
    for (const auto& c : cases) {
        // Report mode 0 traces the code's text and mode 1 traces nothing; both return the same
        // code.
        for (const std::uint32_t reportMode : {0u, 1u}) {
            CVisaParams params(kSocketResource);
            // Byte 4 alone leads only to "SYST:ERR?".
            fake.Script("viReadSTB", VI_SUCCESS, 4);
            fake.OnWrite("SYST:ERR?", c.reply);
            // Clears the trace, so each pass compares only its own texts.
            TracedTexts().clear();
            EXPECT_EQ(Io().DeviceOutput(&params, "VOLT 40", reportMode, 3000), c.code) << c.reply;
            // Only a failing code in report mode 0 puts its text in the trace.
            const bool reported = c.code != 0 && reportMode == 0;
            const std::vector<std::string> expected = reported ? std::vector<std::string>{ErrorText(c.code)}
                                                               : std::vector<std::string>{};
            EXPECT_EQ(TracedTexts(), expected) << c.reply << " in report mode " << reportMode;
        }
    }
}

// A failed query of the queue gives the query's own code.
TEST_F(VisaIoTest, ErrorQueueQueryFailureGivesItsCode)
{
    CVisaParams params(kSocketResource);
    fake.Script("viReadSTB", VI_SUCCESS, 4);
    fake.OnWrite("SYST:ERR?", "");
    // The empty reply makes the queue query time out, and that 28 replaces any class judgement.
    EXPECT_EQ(Io().DeviceOutput(&params, "VOLT 40", 0, 3000), kIoTimeout);
}

TEST_F(VisaIoTest, StatusBytesAreRecordedInTheHistory)
{
    CVisaParams params(kGpibResource);
    fake.Script("viReadSTB", VI_SUCCESS, 16);
    fake.Script("viReadSTB", VI_SUCCESS, 0);
    EXPECT_EQ(Io().DeviceOutput(&params, "OUTP 1", 0, 3000), kIoSuccess);
    const std::vector<std::string> history = HistoryTexts();
    ASSERT_GE(history.size(), 2u);
    // The last two history entries record the first and second status bytes in this text form.
    EXPECT_EQ(history[history.size() - 2], "ReadSTB1st = 16");
    EXPECT_EQ(history.back(), "ReadSTB2nd = 0");
}

TEST_F(VisaIoTest, StatusChecksWithoutParamsMakeNoVisaCall)
{
    CVisaParams params(kGpibResource);
    const std::size_t mark = fake.CallCount();
    // Null params are refused with 150 before any VISA call.
    EXPECT_EQ(Io().DetectError(nullptr, "OUTP 1", 0), kIoInvalidPointer);
    EXPECT_EQ(Io().CheckErrorQueue(nullptr, "OUTP 1", 0), kIoInvalidPointer);
    EXPECT_EQ(Io().CheckEventStatusRegister(nullptr, "OUTP 1", 1), kIoInvalidPointer);
    EXPECT_TRUE(fake.Calls(mark).empty());
    // Only two texts for three refusals: CheckEventStatusRegister in report mode 1 traces nothing.
    EXPECT_EQ(TracedTexts(), std::vector<std::string>(2, ErrorText(kIoInvalidPointer)));
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency::Testing
