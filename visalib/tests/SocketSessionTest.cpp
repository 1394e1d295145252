// TCPIP SOCKET sessions against a loopback peer.
#include "VisaTestSupport.h"

#include <functional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace VisaTest;

namespace {

// Each test gets a session already connected to an accepted loopback peer.
class SocketSession : public VisaFixture {
protected:
    void SetUp() override {
        VisaFixture::SetUp();
        // Stops before opening if the peer's listener could not be set up.
        ASSERT_TRUE(peer_.Ready());
        session_ = OpenConnected(peer_);
    }

    TcpPeer peer_;
    ViSession session_ = VI_NULL;
};

TEST_F(SocketSession, WritesReachThePeerUnchanged) {
    EXPECT_EQ(WriteText(session_, "MEAS:VOLT?\n"), VI_SUCCESS);
    // Receive asks for the 11 bytes of the command; the peer must see them with nothing added or
    // dropped.
    EXPECT_EQ(peer_.Receive(11), "MEAS:VOLT?\n");
}

TEST_F(SocketSession, ReadEndsOnTermCharAndSplitsAtCount) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    peer_.Send("0123456789\nnext\n");
    std::string text;
    // Trace: count 4 takes "0123" with VI_SUCCESS_MAX_CNT; the next read resumes at "4" and stops
    // at the line feed, giving "456789\n"; the rest stays for the third read, "next\n".
    EXPECT_EQ(ReadText(session_, 4, text), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(text, "0123");
    EXPECT_EQ(ReadText(session_, 1023, text), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, "456789\n");
    EXPECT_EQ(ReadText(session_, 1023, text), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, "next\n");
}

TEST_F(SocketSession, OtherTermCharAndDisabledTermination) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR, ';'), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    peer_.Send("a\nb;c\nd");
    std::string text;
    EXPECT_EQ(ReadText(session_, 100, text), VI_SUCCESS_TERM_CHAR);
    // With ';' as termination character, the line feed no longer ends the read, which stops after
    // "a\nb;".
    EXPECT_EQ(text, "a\nb;");
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
    // With termination off, the read takes exactly the 3 bytes "c\nd" and ends on the count.
    EXPECT_EQ(ReadText(session_, 3, text), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(text, "c\nd");
}

TEST_F(SocketSession, SilentPeerTimesOutWithinLooseBounds) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    // Nothing at all, then a part that the wait for the rest follows.
    for (const std::string sent : {"", "partial"}) {
        peer_.Send(sent);
        const auto start = Clock::now();
        std::string text;
        EXPECT_EQ(ReadText(session_, 100, text), VI_ERROR_TMO);
        const auto elapsed = MillisecondsSince(start);
        EXPECT_EQ(text, sent);
        // 150 ms rather than 200 leaves room for timer and clock granularity.
        EXPECT_GE(elapsed, 150);
        EXPECT_LT(elapsed, 2000);
    }
    std::string text;
    // With VI_TMO_IMMEDIATE and nothing pending, the read gives up at once.
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, VI_TMO_IMMEDIATE), VI_SUCCESS);
    EXPECT_EQ(ReadText(session_, 100, text), VI_ERROR_TMO);
}

TEST_F(SocketSession, ReadWaitsForLateInput) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // The same late reply must be read both under a finite 2000 ms time-out and under
    // VI_TMO_INFINITE.
    for (const ViUInt32 timeout : {ViUInt32{2000}, ViUInt32{VI_TMO_INFINITE}}) {
        ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, timeout), VI_SUCCESS);
        // The sender waits 50 ms, so the read is already blocked when "late\n" arrives.
        std::thread sender([this] {
            usleep(50000);
            peer_.Send("late\n");
        });
        std::string text;
        EXPECT_EQ(ReadText(session_, 100, text), VI_SUCCESS_TERM_CHAR) << timeout;
        EXPECT_EQ(text, "late\n");
        // Joined before the next pass, so at most one sender thread touches peer_ at a time.
        sender.join();
    }
}

// The time-out is the read's bound: a reply that comes just after it belongs to
// no read, however long the wait (coarse kernel timers fire multi-second waits
// late by up to an eighth).
TEST_F(SocketSession, ReplyJustAfterTheTimeOutIsNotTaken) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 3000), VI_SUCCESS);
    std::thread sender([this] {
        // The reply comes 30 ms after the 3000 ms time-out.
        usleep(3030000);
        peer_.Send("late\n");
    });
    std::string text;
    EXPECT_EQ(ReadText(session_, 100, text), VI_ERROR_TMO);
    EXPECT_EQ(text, "");
    // The thread must be joined before it is destroyed; it still sends after the read has failed.
    sender.join();
}

TEST_F(SocketSession, PeerCloseDeliversRestThenConnectionLost) {
    peer_.Send("tail");
    peer_.CloseConnection();
    std::string text;
    // Bytes received before the close are delivered first with VI_SUCCESS; only the following read
    // reports the lost connection.
    EXPECT_EQ(ReadText(session_, 100, text), VI_SUCCESS);
    EXPECT_EQ(text, "tail");
    EXPECT_EQ(ReadText(session_, 100, text), VI_ERROR_CONN_LOST);
    // The first writes after a close may still be buffered; a reset surfaces soon after.
    ViStatus status = VI_SUCCESS;
    // Up to 20 writes 10 ms apart; the loop stops at the first write that fails.
    for (int attempt = 0; attempt < 20 && status == VI_SUCCESS; ++attempt) {
        status = WriteText(session_, "*IDN?\n");
        usleep(10000);
    }
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
}

TEST_F(SocketSession, PeerCloseBeforeTheTermCharLosesTheConnection) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    peer_.Send("0.04");  // the first half of "0.045601\n"
    peer_.CloseConnection();
    std::string text;
    // The stream ends before the termination character, so the read fails, but the 4 bytes
    // received still come back in text.
    EXPECT_EQ(ReadText(session_, 100, text), VI_ERROR_CONN_LOST);
    EXPECT_EQ(text, "0.04");
}

TEST_F(SocketSession, StatusByteIsAskedForInAnyProtocol) {
    ViUInt16 stb = 0;
    for (const ViAttrState protocol : {VI_PROT_NORMAL, VI_PROT_4882_STRS}) {
        ASSERT_EQ(viSetAttribute(session_, VI_ATTR_IO_PROT, protocol), VI_SUCCESS);
        // The reply "+16\n" reads as 16 with its sign, in both protocols, and each query writes
        // "*STB?\n".
        peer_.Send("+16\n");
        EXPECT_EQ(viReadSTB(session_, &stb), VI_SUCCESS);
        EXPECT_EQ(stb, 16);
        EXPECT_EQ(peer_.Receive(6), "*STB?\n");
    }
    peer_.Send("busy\n");
    // A reply that is no number fails the status-byte read with VI_ERROR_IO.
    EXPECT_EQ(viReadSTB(session_, &stb), VI_ERROR_IO);
}

TEST_F(SocketSession, TriggerSendsTrgInIeee4882StringsMode) {
    EXPECT_EQ(viAssertTrigger(session_, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    // In IEEE 488.2 strings mode an unsupported trigger protocol is refused before anything is
    // written.
    EXPECT_EQ(viAssertTrigger(session_, 1), VI_ERROR_INV_PROT);
    EXPECT_EQ(viAssertTrigger(session_, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(peer_.Receive(5), "*TRG\n");
}

// Input is stale after a clear or an input flush, whether the session has
// already received it or it still waits in the connection.
TEST_F(SocketSession, ClearAndFlushDropTheUnreadInput) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // Three ways to drop input: a clear, a discard of the read buffer, and a flush of the I/O
    // input buffer together with the write buffer.
    const std::function<ViStatus()> drops[] = {
        [this] { return viClear(session_); },
        [this] { return viFlush(session_, VI_READ_BUF_DISCARD); },
        [this] { return viFlush(session_, VI_IO_IN_BUF | VI_WRITE_BUF); },
    };
    // Each pass reads 3 bytes of "stale\nreply", then sends "waiting" and pauses 50 ms so it
    // reaches the connection before the drop. A clear or an input flush drops both, so the next
    // read gives "fresh\n"; the read-buffer discard leaves "waiting" in the connection. The check
    // compares addresses, because the loop binds drop to the array elements themselves.
    for (const auto& drop : drops) {
        peer_.Send("stale\nreply");
        std::string text;
        ASSERT_EQ(ReadText(session_, 3, text), VI_SUCCESS_MAX_CNT);
        peer_.Send("waiting");
        usleep(50000);
        EXPECT_EQ(drop(), VI_SUCCESS);
        peer_.Send("fresh\n");
        EXPECT_EQ(ReadText(session_, 100, text), VI_SUCCESS_TERM_CHAR);
        // The read buffer's flush drops only what the session has received.
        EXPECT_EQ(text, &drop == &drops[1] ? "waitingfresh\n" : "fresh\n");
    }
}

TEST_F(SocketSession, BufferMasksAreChecked) {
    struct Case {
        ViUInt16 mask;
        ViStatus flush;
        ViStatus setBuf;
    };
    // Each case gives a mask and the status expected from viFlush and from viSetBuf. A buffer
    // together with its own discard flag, a mask of 0 and the undefined bit 0x100 are refused by
    // both; a valid mask for viSetBuf gives VI_WARN_NSUP_BUF or, for the output-discard flag,
    // VI_ERROR_INV_MASK.
    const Case cases[] = {
        {VI_READ_BUF, VI_SUCCESS, VI_WARN_NSUP_BUF},
        {VI_WRITE_BUF | VI_IO_OUT_BUF_DISCARD, VI_SUCCESS, VI_ERROR_INV_MASK},
        {VI_IO_IN_BUF | VI_IO_OUT_BUF, VI_SUCCESS, VI_WARN_NSUP_BUF},
        {VI_READ_BUF | VI_READ_BUF_DISCARD, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
        {VI_IO_OUT_BUF | VI_IO_OUT_BUF_DISCARD, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
        {0, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
        {0x100, VI_ERROR_INV_MASK, VI_ERROR_INV_MASK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viFlush(session_, c.mask), c.flush) << c.mask;
        EXPECT_EQ(viSetBuf(session_, c.mask, 8192), c.setBuf) << c.mask;
    }
}

TEST_F(SocketSession, EveryWritableAttributeReadsBackWhatWasSet) {
    const std::pair<ViAttr, ViAttrState> writes[] = {
        {VI_ATTR_TMO_VALUE, 1234},        {VI_ATTR_TERMCHAR_EN, VI_TRUE},     {VI_ATTR_TERMCHAR, '\r'},
        {VI_ATTR_IO_PROT, VI_PROT_4882_STRS}, {VI_ATTR_SEND_END_EN, VI_FALSE}, {VI_ATTR_SUPPRESS_END_EN, VI_TRUE},
        {VI_ATTR_TCPIP_NODELAY, VI_FALSE}, {VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE},
    };
    // Each value is read back through a full-width ViAttrState that starts at 0, so stray bits
    // would show.
    for (const auto& [attribute, value] : writes) {
        ASSERT_EQ(viSetAttribute(session_, attribute, value), VI_SUCCESS) << std::hex << attribute;
        ViAttrState read = 0;
        EXPECT_EQ(viGetAttribute(session_, attribute, &read), VI_SUCCESS) << std::hex << attribute;
        EXPECT_EQ(read, value) << std::hex << attribute;
    }
}

TEST_F(SocketSession, AttributesHaveStandardDefaultsAndIdentity) {
    // The defaults: a 2000 ms time-out, Nagle's algorithm off, termination disabled and the normal
    // protocol.
    EXPECT_EQ(GetUInt32(session_, VI_ATTR_TMO_VALUE), 2000u);
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_TCPIP_NODELAY), VI_TRUE);
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_TERMCHAR_EN), VI_FALSE);
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_IO_PROT), VI_PROT_NORMAL);
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_INTF_TYPE), VI_INTF_TCPIP);
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_TCPIP_PORT), peer_.Port());
    EXPECT_EQ(GetText(session_, VI_ATTR_RSRC_CLASS), "SOCKET");
    EXPECT_EQ(GetText(session_, VI_ATTR_RSRC_NAME), "TCPIP0::127.0.0.1::" + std::to_string(peer_.Port()) + "::SOCKET");
    EXPECT_EQ(GetText(session_, VI_ATTR_TCPIP_ADDR), "127.0.0.1");
    // The second byte is a guard: the termination character must come back as one byte holding the
    // line feed, leaving 0x55 untouched.
    ViUInt8 termChar[2] = {0, 0x55};
    EXPECT_EQ(viGetAttribute(session_, VI_ATTR_TERMCHAR, termChar), VI_SUCCESS);
    EXPECT_EQ(termChar[0], 0x0A);
    EXPECT_EQ(termChar[1], 0x55);
}

TEST_F(SocketSession, AttributeWritesAreChecked) {
    struct Case {
        ViAttr attribute;
        ViAttrState value;
        ViStatus expected;
    };
    // Valid writes persist; 2 for a boolean, 0x100 for a one-byte character and 3 for a protocol
    // are refused as values; read-only attributes are refused; a serial attribute and an attribute
    // number the library does not define are refused as unsupported.
    const Case cases[] = {
        {VI_ATTR_TMO_VALUE, 3000, VI_SUCCESS},
        {VI_ATTR_TCPIP_NODELAY, VI_FALSE, VI_SUCCESS},
        {VI_ATTR_TCPIP_KEEPALIVE, VI_TRUE, VI_SUCCESS},
        {VI_ATTR_TERMCHAR_EN, 2, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_TERMCHAR, 0x100, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_IO_PROT, 3, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_TCPIP_PORT, 1, VI_ERROR_ATTR_READONLY},
        {VI_ATTR_INTF_TYPE, VI_INTF_GPIB, VI_ERROR_ATTR_READONLY},
        {VI_ATTR_ASRL_BAUD, 9600, VI_ERROR_NSUP_ATTR},
        {0x3FFF0FFFu, 0, VI_ERROR_NSUP_ATTR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(viSetAttribute(session_, c.attribute, c.value), c.expected) << std::hex << c.attribute;
    }
    // After the loop the accepted values remain and the refused protocol 3 left VI_PROT_NORMAL.
    EXPECT_EQ(GetUInt32(session_, VI_ATTR_TMO_VALUE), 3000u);
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_TCPIP_NODELAY), VI_FALSE);
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_IO_PROT), VI_PROT_NORMAL);
}

// A raw socket carries no service requests: the event is not one of the class's.
TEST_F(SocketSession, ServiceRequestsAndGpibControlAreNotSupported) {
    // Starting at 1 lets the test see both outputs cleared when the wait fails.
    ViEventType type = 1;
    ViEvent context = 1;
    EXPECT_EQ(viEnableEvent(session_, VI_EVENT_SERVICE_REQ, VI_QUEUE, VI_NULL), VI_ERROR_INV_EVENT);
    EXPECT_EQ(viWaitOnEvent(session_, VI_EVENT_SERVICE_REQ, 0, &type, &context), VI_ERROR_INV_EVENT);
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(context, VI_NULL);
    EXPECT_EQ(viInstallHandler(session_, VI_EVENT_SERVICE_REQ, nullptr, nullptr), VI_ERROR_INV_EVENT);
    // With nothing enabled or queued, disabling and discarding all events succeed with the
    // statuses that say so.
    EXPECT_EQ(viDisableEvent(session_, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_EVENT_DIS);
    EXPECT_EQ(viDiscardEvents(session_, VI_ALL_ENABLED_EVENTS, VI_ALL_MECH), VI_SUCCESS_QUEUE_EMPTY);
    EXPECT_EQ(viGpibSendIFC(session_), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viGpibControlREN(session_, VI_GPIB_REN_ASSERT_ADDRESS), VI_ERROR_NSUP_OPER);
}

TEST_F(SocketSession, CloseEndsTheConnectionAndTheHandle) {
    ASSERT_EQ(viClose(session_), VI_SUCCESS);
    // Closing the session closes the connection, so the peer reads end of stream.
    EXPECT_TRUE(peer_.SeesEndOfStream());
    std::string text;
    EXPECT_EQ(ReadText(session_, 10, text), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(WriteText(session_, "x"), VI_ERROR_INV_OBJECT);
    // The handle stays invalid after close, including for a second close.
    EXPECT_EQ(viClose(session_), VI_ERROR_INV_OBJECT);
}

class SocketOpen : public VisaFixture {};

// Covers a lower-case resource naming localhost, board 1, a bracketed IPv6 address and the bare
// "::1"; the IPv6 forms are tried only when an IPv6 listener could be set up.
TEST_F(SocketOpen, HostTextsOfEveryForm) {
    TcpPeer v4;
    TcpPeer v6(true);
    const std::string port4 = std::to_string(v4.Port());
    const std::string port6 = std::to_string(v6.Port());
    std::vector<std::string> resources{"tcpip::LOCALHOST::" + port4 + "::socket", "TCPIP1::127.0.0.1::" + port4 + "::SOCKET"};
    if (v6.Ready()) {
        resources.push_back("TCPIP::[::1]::" + port6 + "::SOCKET");
        resources.push_back("TCPIP0::::1::" + port6 + "::SOCKET");
    }
    for (const std::string& resource : resources) {
        ViSession session = VI_NULL;
        EXPECT_EQ(viOpen(rm_, resource.c_str(), VI_NULL, 1000, &session), VI_SUCCESS) << resource;
        viClose(session);
    }
}

TEST_F(SocketOpen, UnreachableOrUnservedResources) {
    struct Case {
        std::string resource;
        ViStatus expected;
    };
    // A port above 65535 is a malformed name, not a missing resource. Each session starts at 123,
    // so the check proves a failed open sets it to VI_NULL.
    const Case cases[] = {
        {"TCPIP::127.0.0.1::1::SOCKET", VI_ERROR_RSRC_NFOUND},  // nothing listens on port 1
        {"TCPIP::no-such-host.invalid::5025::SOCKET", VI_ERROR_RSRC_NFOUND},
        {"GPIB0::5::INSTR", VI_ERROR_RSRC_NFOUND},
        {"USB0::0x1234::0x5678::SN1::INSTR", VI_ERROR_RSRC_NFOUND},
        {"TCPIP::127.0.0.1::70000::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"not a resource", VI_ERROR_INV_RSRC_NAME},
        {"", VI_ERROR_INV_RSRC_NAME},
    };
    for (const Case& c : cases) {
        ViSession session = 123;
        EXPECT_EQ(viOpen(rm_, c.resource.c_str(), VI_NULL, 100, &session), c.expected) << c.resource;
        EXPECT_EQ(session, VI_NULL) << c.resource;
    }
    ViSession session = VI_NULL;
    EXPECT_EQ(viOpen(rm_, nullptr, VI_NULL, 100, &session), VI_ERROR_INV_RSRC_NAME);
    // The access mode 0x100 is reported as VI_ERROR_INV_ACC_MODE, not the VI_ERROR_RSRC_NFOUND
    // that port 1 gives above.
    EXPECT_EQ(viOpen(rm_, "TCPIP::127.0.0.1::1::SOCKET", 0x100, 100, &session), VI_ERROR_INV_ACC_MODE);
}

}  // namespace
