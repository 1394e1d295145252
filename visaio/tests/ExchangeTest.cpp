/*
 * Checks how the I/O layer turns command text into VISA writes, reads and status checks, using the
 * fixture's scripted VISA double and its recorded call log. The fixture opens a socket session on
 * the supply before each test, and tests compare only the calls made after that. Table-driven
 * tests move the mark forward after every case, so each case sees only its own calls. The cases
 * cover splitting on semicolons, completion waits built from repeated reads, and which failure
 * code an exchange returns. They also cover when a failure closes the session so the next exchange
 * reopens it, and when errors and the history are traced.
 */
#include "VisaIoTest.h"

#include <functional>
#include <regex>

namespace RuDad::PowerAddedEfficiency::Testing {
namespace {

// A socket connection to the supply whose session is open; the calls of a test
// are those made after the opening.
class ExchangeTest : public VisaIoTest {
protected:
    // The session is opened here so each test starts connected; taking the call count afterwards
    // keeps viOpen and the attribute calls out of every NewCalls list.
    ExchangeTest()
    {
        EXPECT_EQ(Io().OpenSession(&supply, 0), kIoSuccess);
        mark = fake.CallCount();
    }

    // Returns only the calls recorded since the mark; on a fresh fixture that is an empty list.
    Calls NewCalls() const { return fake.Calls(mark); }
    // Used after each table case so that the next case's expected list starts from nothing.
    void SkipCalls() { mark = fake.CallCount(); }

    // Opened on the double's first session, which the expected call strings show as 101; tests
    // that close it expect the next open to give 102.
    CVisaParams supply{kSocketResource};
    std::size_t mark = 0;
};

TEST_F(ExchangeTest, DeviceOutputWritesTheCommandThenWaitsForAnyCompletionReply)
{
    // Each write carries the text plus an appended line feed, so "OUTP 1" goes out as 7 bytes and
    // "*OPC?" as 6; the completion read asks for up to 1023 bytes.
    EXPECT_EQ(Io().DeviceOutput(&supply, "OUTP 1", 0, 3000), kIoSuccess);
    EXPECT_EQ(NewCalls(), Calls({"viWrite(101,OUTP 1\\n,7)", "viWrite(101,*OPC?\\n,6)", "viRead(101,1023)",
                                 "viReadSTB(101)"}));
    // With no reply scripted, the double answers *OPC? with "1\n", which the history records,
    // followed by a status byte read of 0.
    EXPECT_EQ(HistoryTexts(), std::vector<std::string>({"Write: OUTP 1", "Write: *OPC?", "Read: 1\n",
                                                        "ReadSTB1st = 0"}));

    // A "0" completion reply still gives success with nothing traced, so only the arrival of a
    // reply counts, not its value.
    fake.OnWrite("*OPC?", "0\n");
    EXPECT_EQ(Io().DeviceOutput(&supply, "OUTP 0", 0, 3000), kIoSuccess);
    EXPECT_TRUE(TracedTexts().empty());
}

TEST_F(ExchangeTest, PiecesAreWrittenOneByOneAndOnlyTheLastIsAnswered)
{
    // Each case names the text, whether it goes through SendAndQuery or DeviceOutput, the replies
    // per written piece, and the expected calls, code and reply. The reply starts as "untouched"
    // so that a query that never reads can be told apart from one that read.
    const struct {
        const char* name;
        std::string command;
        bool query;
        // Pairs of written piece and reply, registered with the double before the call.
        std::vector<std::pair<const char*, const char*>> replies;
        Calls calls;
        // 150 is what empty or separator-only text returns, with no VISA call and, as the check
        // after the loop shows, no trace.
        std::int32_t code;
        std::string reply;
    } cases[] = {
        {"leading separator", ";MEAS:CURR?", true, {{"MEAS:CURR?", "0.5\n"}},
         {"viWrite(101,MEAS:CURR?\\n,11)", "viRead(101,1023)"}, 0, "0.5\n"},
        {"empty piece inside", "A;;B", true, {{"B", "b\n"}},
         {"viWrite(101,A\\n,2)", "viWrite(101,B\\n,2)", "viRead(101,1023)"}, 0, "b\n"},
        {"empty last piece", "A;;", true, {}, {"viWrite(101,A\\n,2)"}, 0, "untouched"},
        {"separators only", ";;", true, {}, {}, 150, "untouched"},
        {"empty query", "", true, {}, {}, 150, "untouched"},
        {"text after a NUL", std::string("VOLT?\0VOLT 5", 12), true, {{"VOLT?", "5\n"}},
         {"viWrite(101,VOLT?\\n,6)", "viRead(101,1023)"}, 0, "5\n"},
        {"own line feed kept", "*STB?\n", true, {{"*STB?\n", "0\n"}},
         {"viWrite(101,*STB?\\n\\n,7)", "viRead(101,1023)"}, 0, "0\n"},
        {"trailing separator", "A;", false, {},
         {"viWrite(101,A\\n,2)", "viWrite(101,*OPC?\\n,6)", "viRead(101,1023)", "viReadSTB(101)"}, 0,
         "untouched"},
        {"empty command", "", false, {}, {}, 150, "untouched"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [message, answer] : c.replies) {
            fake.OnWrite(message, answer);
        }
        std::string reply = "untouched";
        // The cases pin down these rules. Empty pieces, a leading one included, are skipped, and
        // text after a NUL is not sent. A line feed is appended even to "*STB?\n", giving 7 bytes.
        // Only the last piece of a query is read back. A query ending in separators ("A;;") writes
        // A but reads nothing, while a command ending in one ("A;") still waits for completion.
        const std::int32_t code = c.query ? Io().SendAndQuery(&supply, c.command, reply, 0)
                                          : Io().DeviceOutput(&supply, c.command, 0, 3000);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(reply, c.reply);
        EXPECT_EQ(NewCalls(), c.calls);
        // Without this, the next case's expected list would also have to hold this case's calls.
        SkipCalls();
    }
    EXPECT_TRUE(TracedTexts().empty());
}

TEST_F(ExchangeTest, LongerWaitsAreMadeOfSessionTimeOutReads)
{
    // Each completion read covers up to the session's 3000 ms time-out, so the read count is the
    // wait divided by 3000, rounded up, with a minimum of one. For example, 3001 ms needs 2 reads,
    // 10000 ms needs 4, and 0 still gets one.
    const struct {
        std::uint32_t waitTime;
        std::size_t reads;
    } cases[] = {{0, 1}, {3000, 1}, {3001, 2}, {6000, 2}, {6001, 3}, {10000, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitTime);
        // Clearing per case leaves only the last case, 10000 ms, in the traces checked after the
        // loop.
        TracedTexts().clear();
        // Each timed-out wait also closes the session, so later cases reopen it; that is why only
        // reads are counted instead of comparing whole call lists.
        fake.OnWrite("*OPC?", "");  // the instrument never answers
        EXPECT_EQ(Io().DeviceOutput(&supply, "OUTP 1", 0, c.waitTime), kIoTimeout);
        const Calls calls = NewCalls();
        // A prefix test on "viRead(" leaves out "viReadSTB(", so the status check is not counted.
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
                      return call.rfind("viRead(", 0) == 0;
                  })),
                  c.reads);
        SkipCalls();
    }
    // Only the last try's time-out is reported, by the read and by the exchange;
    // the dump that follows the first report shows the four empty reads.
    EXPECT_EQ(TimesTraced(ErrorText(kIoTimeout)), 2u);
    // At least the error line, the four empty reads and the two writes of the last case.
    ASSERT_GE(TracedTexts().size(), 7u);
    EXPECT_EQ(TracedTexts()[0], ErrorText(kIoTimeout));
    const std::regex emptyRead("VI-command\\[%d\\]: [0-9];PerfCnt = .* - Read: ");
    for (std::size_t line = 1; line <= 4; ++line) {
        EXPECT_TRUE(std::regex_match(TracedTexts()[line], emptyRead)) << TracedTexts()[line];
    }
    EXPECT_TRUE(std::regex_search(TracedTexts()[5], std::regex(" - Write: \\*OPC\\?$")));
}

TEST_F(ExchangeTest, ACompletionReplyWithinTheWaitEndsTheTries)
{
    // Scripts are consumed in call order per function. Here only the first two reads time out and
    // the third gets the default completion reply, so three of the four allowed reads are made and
    // the status check follows.
    fake.Script("viRead", VI_ERROR_TMO, 0);
    fake.Script("viRead", VI_ERROR_TMO, 0);
    EXPECT_EQ(Io().DeviceOutput(&supply, "VOLT 5", 0, 10000), kIoSuccess);
    EXPECT_EQ(NewCalls(), Calls({"viWrite(101,VOLT 5\\n,7)", "viWrite(101,*OPC?\\n,6)", "viRead(101,1023)",
                                 "viRead(101,1023)", "viRead(101,1023)", "viReadSTB(101)"}));
    // Time-outs of tries that are later answered are not traced.
    EXPECT_TRUE(TracedTexts().empty());
}

TEST_F(ExchangeTest, FailedCompletionWriteSkipsTheReadButNotTheStatusCheck)
{
    // The command write succeeds and the *OPC? write fails with VI_ERROR_IO, which maps to code
    // 55.
    fake.Script("viWrite", VI_SUCCESS, 0);
    fake.Script("viWrite", VI_ERROR_IO, 0);
    EXPECT_EQ(Io().DeviceOutput(&supply, "OUTP 1", 0, 3000), 55);
    // The completion read is skipped because the question never went out, but the status byte is
    // still read.
    EXPECT_EQ(NewCalls(), Calls({"viWrite(101,OUTP 1\\n,7)", "viWrite(101,*OPC?\\n,6)", "viReadSTB(101)"}));
    EXPECT_EQ(TracedTexts(), std::vector<std::string>{ErrorText(55)});
    // VI_ERROR_IO does not close the session.
    EXPECT_EQ(supply.Session(), 101u);
}

TEST_F(ExchangeTest, AnEarlierFailedPieceIsNotHiddenByALaterSuccess)
{
    // Each case scripts failures for the first calls of a function, then counts the calls made to
    // show that every piece is still sent. The first failing piece's code is returned even when
    // later pieces succeed or fail differently, so "A;B;MEAS:CURR?" gives 55. When the final
    // exchange itself fails, its own code wins instead: a failed read of the last piece gives 51.
    const struct {
        const char* name;
        const char* command;
        bool query;
        std::vector<std::pair<const char*, ViStatus>> scripts;
        std::int32_t code;
        // For example, the command case makes 5 calls: its two writes, the *OPC? write, the
        // completion read and the status check.
        std::size_t calls;
    } cases[] = {
        {"query after a failed selection", "INST OUT1;MEAS:CURR?", true, {{"viWrite", VI_ERROR_IO}}, 55, 3},
        {"command after a failed selection", "INST:NSEL 2;VOLT 5", false, {{"viWrite", VI_ERROR_IO}}, 55, 5},
        {"the first of two failures", "A;B;MEAS:CURR?", true,
         {{"viWrite", VI_ERROR_IO}, {"viWrite", VI_ERROR_RAW_WR_PROT_VIOL}}, 55, 4},
        {"a failing last exchange keeps its own code", "A;MEAS:CURR?", true,
         {{"viWrite", VI_ERROR_IO}, {"viWrite", VI_SUCCESS}, {"viRead", VI_ERROR_INV_SETUP}}, 51, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [function, status] : c.scripts) {
            fake.Script(function, status, 0);
        }
        // Registered for every case so that the last query gets an answer whenever its own calls
        // are not scripted to fail.
        fake.OnWrite("MEAS:CURR?", "0.25\n");
        std::string reply;
        const std::int32_t code = c.query ? Io().SendAndQuery(&supply, c.command, reply, 0)
                                          : Io().DeviceOutput(&supply, c.command, 0, 3000);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(NewCalls().size(), c.calls);  // every piece was still sent
        SkipCalls();
    }
    // None of these statuses closes the session, so all cases ran on session 101.
    EXPECT_EQ(supply.Session(), 101u);
}

// One case of the table below: a script applied to the double before the exchange, and whether the
// exchange is the query MEAS:CURR? or the command OUTP 1. It also gives the expected code and
// whether the session must end up closed.
struct LostExchangeCase {
    const char* name;
    std::function<void(FakeVisa&)> script;
    bool query;
    std::int32_t code;
    bool closes;
};

TEST_F(ExchangeTest, ExchangesThatMayLeaveDataBehindCloseTheSession)
{
    // The session is closed in these cases: a time-out of the read, the write or the completion
    // wait, a lost connection in a read or the status check, and a 1501-byte reply against the
    // 1023-byte read. A plain I/O error (55) and an instrument error (144) leave it open.
    const LostExchangeCase cases[] = {
        {"read times out", [](FakeVisa& f) { f.Script("viRead", VI_ERROR_TMO); }, true, kIoTimeout, true},
        {"connection lost", [](FakeVisa& f) { f.Script("viRead", VI_ERROR_CONN_LOST); }, true, kIoConnectionLost,
         true},
        {"write times out", [](FakeVisa& f) { f.Script("viWrite", VI_ERROR_TMO); }, true, kIoTimeout, true},
        {"reply longer than the buffer",
         [](FakeVisa& f) { f.OnWrite("MEAS:CURR?", std::string(1500, '7') + "\n"); }, true, kIoMaxCount, true},
        {"completion times out", [](FakeVisa& f) { f.OnWrite("*OPC?", ""); }, false, kIoTimeout, true},
        {"status byte lost", [](FakeVisa& f) { f.Script("viReadSTB", VI_ERROR_CONN_LOST); }, false,
         kIoConnectionLost, true},
        {"other read failure", [](FakeVisa& f) { f.Script("viRead", VI_ERROR_IO); }, true, 55, false},
        {"instrument error",
         [](FakeVisa& f) {
             // A status byte of 32 at the status check, with an *ESR? reply of 32, is expected to
             // give 144 without closing the session.
             f.Script("viReadSTB", VI_SUCCESS, 32);
             f.OnWrite("*ESR?", "32\n");
         },
         false, 144, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopens after a case that closed the session; while the session is still open, this call
        // keeps it and makes no VISA call.
        ASSERT_EQ(Io().OpenSession(&supply, 0), kIoSuccess);
        SkipCalls();
        // Taken before the exchange, since a closing case sets Session() to 0.
        const ViSession session = supply.Session();
        c.script(fake);
        std::string reply;
        const std::int32_t code = c.query ? Io().SendAndQuery(&supply, "MEAS:CURR?", reply, 0)
                                          : Io().DeviceOutput(&supply, "OUTP 1", 0, 3000);
        EXPECT_EQ(code, c.code);
        const Calls calls = NewCalls();
        ASSERT_FALSE(calls.empty());
        const std::string close = "viClose(" + std::to_string(session) + ")";
        if (c.closes) {
            EXPECT_EQ(calls.back(), close);  // after the status check, as the last call
            EXPECT_EQ(supply.Session(), 0u);
        } else {
            EXPECT_EQ(std::count(calls.begin(), calls.end(), close), 0);
            EXPECT_EQ(supply.Session(), session);
        }
    }
}

TEST_F(ExchangeTest, ALateReplyDoesNotAnswerTheNextQuery)
{
    // This time-out closes session 101, so the reply left on that connection cannot reach the next
    // query.
    fake.Script("viRead", VI_ERROR_TMO);  // the current arrives after the read gave up
    fake.OnWrite("MEAS:CURR?", "0.25\n");
    fake.OnWrite("MEAS:VOLT?", "12\n");
    std::string reply;
    EXPECT_EQ(Io().SendAndQuery(&supply, "MEAS:CURR?", reply, 0), kIoTimeout);
    EXPECT_EQ(Io().SendAndQuery(&supply, "MEAS:VOLT?", reply, 0), kIoSuccess);
    EXPECT_EQ(reply, "12\n");
    // 102 shows that the voltage query ran on a reopened session rather than the timed-out one.
    EXPECT_EQ(supply.Session(), 102u);
}

TEST_F(ExchangeTest, TheRestOfAnOverLongReplyDoesNotAnswerTheNextQuery)
{
    fake.OnWrite("*IDN?", std::string(1500, 'x') + "\n");
    fake.OnWrite("VOLT?", "5\n");
    std::string reply = "old";
    // 1500 characters plus a line feed overflow the 1023-byte read. The code is kIoMaxCount and
    // the reply is emptied rather than left as "old". The history keeps the 1023 bytes read, the
    // close is the last call, and the error is traced once.
    EXPECT_EQ(Io().SendAndQuery(&supply, "*IDN?", reply, 0), kIoMaxCount);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(HistoryTexts().back(), "Read: " + std::string(1023, 'x'));
    EXPECT_EQ(NewCalls(), Calls({"viWrite(101,*IDN?\\n,6)", "viRead(101,1023)", "viClose(101)"}));
    EXPECT_EQ(TimesTraced(ErrorText(kIoMaxCount)), 1u);

    // The reopened session gives its own "5\n", not the unread rest of the long reply.
    EXPECT_EQ(Io().SendAndQuery(&supply, "VOLT?", reply, 0), kIoSuccess);
    EXPECT_EQ(reply, "5\n");
}

TEST_F(ExchangeTest, TimeOutsAreReportedWithTheHistoryOnlyInReportMode0)
{
    std::string reply;
    // No reply is scripted, so the query times out; in report mode 1 nothing is traced.
    EXPECT_EQ(Io().SendAndQuery(&supply, "MEAS:CURR?", reply, 1), kIoTimeout);
    EXPECT_TRUE(TracedTexts().empty());

    // In mode 0 the error text is traced, then one line per history entry, newest first: the empty
    // read, then the write of MEAS:VOLT?.
    EXPECT_EQ(Io().SendAndQuery(&supply, "MEAS:VOLT?", reply, 0), kIoTimeout);
    const std::size_t entries = Io().History().Entries().size();
    ASSERT_EQ(TracedTexts().size(), 1 + entries);
    EXPECT_EQ(TracedTexts()[0], ErrorText(kIoTimeout));
    EXPECT_TRUE(std::regex_search(TracedTexts()[1], std::regex(" - Read: $")));
    EXPECT_TRUE(std::regex_search(TracedTexts()[2], std::regex(" - Write: MEAS:VOLT\\?$")));
}

TEST_F(ExchangeTest, ReportErrorSkipsSuccessCode157AndReportMode1)
{
    // In mode 0, codes 0 and 157 are skipped; in mode 1 every code is skipped, time-out included.
    Io().ReportError(kSocketResource, "OUTP 1", 0, 0);
    Io().ReportError(kSocketResource, "OUTP 1", 0, 157);
    Io().ReportError(kSocketResource, "OUTP 1", 1, 55);
    Io().ReportError(kSocketResource, "OUTP 1", 1, kIoTimeout);
    EXPECT_TRUE(TracedTexts().empty());

    // A code other than a time-out is traced as a single line, with no history dump after it.
    Io().ReportError(kSocketResource, "OUTP 1", 0, 55);
    EXPECT_EQ(TracedTexts(), std::vector<std::string>{ErrorText(55)});
}

TEST_F(ExchangeTest, MissingParamsAreRefusedWithoutAVisaCall)
{
    std::string reply = "untouched";
    EXPECT_EQ(Io().DeviceOutput(nullptr, "INST:NSEL 1;VOLT 5", 0, 3000), kIoInvalidPointer);
    EXPECT_EQ(Io().SendAndQuery(nullptr, "VOLT?", reply, 0), kIoInvalidPointer);
    EXPECT_EQ(Io().DeviceInput(nullptr, reply, 0), kIoInvalidPointer);
    // The overload with a wait time is refused the same way.
    EXPECT_EQ(Io().DeviceInput(nullptr, reply, 0, 10000), kIoInvalidPointer);
    EXPECT_EQ(Io().SendCommand(nullptr, "VOLT 5", 0), kIoInvalidPointer);
    // Empty text is refused like a null pointer, even with valid params.
    EXPECT_EQ(Io().SendCommand(&supply, "", 0), kIoInvalidPointer);
    EXPECT_EQ(reply, "untouched");
    EXPECT_TRUE(NewCalls().empty());
    // Every trace is the invalid-pointer text, so no other error is reported.
    EXPECT_EQ(TimesTraced(ErrorText(kIoInvalidPointer)), TracedTexts().size());
    EXPECT_EQ(TracedTexts().size(), 8u);  // each refusing step reports once
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency::Testing
