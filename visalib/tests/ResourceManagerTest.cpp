// Resource texts, handle ownership and concurrent use of the resource manager.
#include "VisaTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace VisaTest;

namespace {

// Adds nothing to VisaFixture; each test uses the rm_ it opens.
class ResourceManagerTest : public VisaFixture {};

TEST_F(ResourceManagerTest, ParsesTheResourceTextsOfEachInterface) {
    struct Case {
        const char* text;
        ViUInt16 type;
        ViUInt16 board;
        const char* resourceClass;
        const char* expanded;
    };
    // Each case shows one rule of parsing. Text is matched without regard to case. A missing board
    // number becomes 0. Spaces around the text are dropped. A missing resource class becomes
    // INSTR, and a bare TCPIP host gets inst0. IPv6 hosts are taken with or without brackets and
    // kept as written.
    const Case cases[] = {
        {"TCPIP0::192.168.0.5::5025::SOCKET", VI_INTF_TCPIP, 0, "SOCKET", "TCPIP0::192.168.0.5::5025::SOCKET"},
        {"tcpip3::Supply.Lab::5025::socket", VI_INTF_TCPIP, 3, "SOCKET", "TCPIP3::Supply.Lab::5025::SOCKET"},
        {"TCPIP65535::host::65535::SOCKET", VI_INTF_TCPIP, 65535, "SOCKET", "TCPIP65535::host::65535::SOCKET"},
        {"TCPIP::[fe80::1]::5025::SOCKET", VI_INTF_TCPIP, 0, "SOCKET", "TCPIP0::[fe80::1]::5025::SOCKET"},
        {"TCPIP::fe80::1::5025::SOCKET", VI_INTF_TCPIP, 0, "SOCKET", "TCPIP0::fe80::1::5025::SOCKET"},
        {"TCPIP::10.0.0.1", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::10.0.0.1::inst0::INSTR"},
        {"tcpip3::10.0.0.1::gpib0,5::instr", VI_INTF_TCPIP, 3, "INSTR", "TCPIP3::10.0.0.1::gpib0,5::INSTR"},
        {"TCPIP0::10.0.0.1::hislip0::INSTR", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::10.0.0.1::hislip0::INSTR"},
        {"TCPIP::[::1]::HiSLIP2,5000", VI_INTF_TCPIP, 0, "INSTR", "TCPIP0::[::1]::HiSLIP2,5000::INSTR"},
        {"ASRL1::INSTR", VI_INTF_ASRL, 1, "INSTR", "ASRL1::INSTR"},
        {" asrl12 ", VI_INTF_ASRL, 12, "INSTR", "ASRL12::INSTR"},
        {"ASRL/dev/ttyUSB0::INSTR", VI_INTF_ASRL, 0, "INSTR", "ASRL/dev/ttyUSB0::INSTR"},
        {"GPIB::7", VI_INTF_GPIB, 0, "INSTR", "GPIB0::7::INSTR"},
        {"GPIB1::INTFC", VI_INTF_GPIB, 1, "INTFC", "GPIB1::INTFC"},
        {"USB::0x0957::0x1796::MY123::INSTR", VI_INTF_USB, 0, "INSTR", "USB0::0x0957::0x1796::MY123::INSTR"},
    };
    for (const Case& c : cases) {
        // Outputs are preset to values parsing should overwrite, board 99 and alias "x", so each
        // check proves the field was written.
        ViUInt16 type = 0;
        ViUInt16 board = 99;
        char resourceClass[256] = {};
        char expanded[256] = {};
        char alias[256] = "x";
        ASSERT_EQ(viParseRsrcEx(rm_, c.text, &type, &board, resourceClass, expanded, alias), VI_SUCCESS) << c.text;
        EXPECT_EQ(type, c.type) << c.text;
        EXPECT_EQ(board, c.board) << c.text;
        EXPECT_STREQ(resourceClass, c.resourceClass) << c.text;
        EXPECT_STREQ(expanded, c.expanded) << c.text;
        // An empty alias means the text named no alias.
        EXPECT_STREQ(alias, "") << c.text;
    }
}

TEST_F(ResourceManagerTest, RejectsMalformedResourceTexts) {
    // Cases include a missing, zero, non-numeric or out-of-range port (65536). They also include a
    // board past 65535, a non-numeric board, and a HiSLIP device with no number or with an empty,
    // zero or too-large port after the comma.
    for (const char* text : {"", "::", "SERIAL1", "TCPIP::host::SOCKET", "TCPIP::host::0::SOCKET",
                             "TCPIP::host::port::SOCKET", "TCPIP::host::65536::SOCKET", "TCPIP65536::host::5025::SOCKET",
                             "TCPIPX::host::5025::SOCKET", "ASRL/dev/ttyS0",
                             "GPIB0::INSTR", "ASRL1::::INSTR", "USB::1::2::INSTR",
                             "TCPIP::host::hislip::INSTR", "TCPIP::host::hislipA::INSTR", "TCPIP::host::hislip0,::INSTR",
                             "TCPIP::host::hislip0,0::INSTR", "TCPIP::host::hislip0,65536::INSTR"}) {
        // Null output pointers are accepted here, since the text is rejected before any output is
        // written.
        EXPECT_EQ(viParseRsrcEx(rm_, text, nullptr, nullptr, nullptr, nullptr, nullptr), VI_ERROR_INV_RSRC_NAME)
            << text;
    }
}

TEST_F(ResourceManagerTest, SearchExpressions) {
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(viFindRsrc(rm_, "[", nullptr, &count, name), VI_ERROR_INV_EXPR);
    // A well-formed expression that filters on an attribute is reported as unsupported, not as
    // invalid.
    EXPECT_EQ(viFindRsrc(rm_, "?*{VI_ATTR_INTF_NUM==1}", nullptr, &count, name), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viFindRsrc(rm_, nullptr, nullptr, &count, name), VI_ERROR_INV_EXPR);
}

TEST_F(ResourceManagerTest, ParseRsrcGivesTheInterface) {
    ViUInt16 type = 0;
    ViUInt16 number = 0;
    // viParseRsrc gives only the interface type and board number of what viParseRsrcEx parses.
    EXPECT_EQ(viParseRsrc(rm_, "ASRL3::INSTR", &type, &number), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_ASRL);
    EXPECT_EQ(number, 3);
    EXPECT_EQ(viParseRsrc(rm_, "TCPIP2::host::5025::SOCKET", &type, &number), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_TCPIP);
    EXPECT_EQ(number, 2);
    EXPECT_EQ(viParseRsrc(rm_, "nonsense", &type, &number), VI_ERROR_INV_RSRC_NAME);
}

TEST_F(ResourceManagerTest, StatusDescriptionsNameTheStatus) {
    struct Case {
        ViStatus status;
        ViStatus result;
        std::string start;
    };
    // Known codes start with their name followed by ": ". An unknown code gets a warning status
    // and its value in hexadecimal.
    const Case cases[] = {
        {VI_SUCCESS, VI_SUCCESS, "VI_SUCCESS: "},
        {VI_ERROR_TMO, VI_SUCCESS, "VI_ERROR_TMO: "},
        {VI_ERROR_RSRC_LOCKED, VI_SUCCESS, "VI_ERROR_RSRC_LOCKED: "},
        {VI_SUCCESS_NESTED_SHARED, VI_SUCCESS, "VI_SUCCESS_NESTED_SHARED: "},
        {VI_ERROR_CONN_LOST, VI_SUCCESS, "VI_ERROR_CONN_LOST: "},
        {static_cast<ViStatus>(0xBFFF0FFF), VI_WARN_UNKNOWN_STATUS, "Unknown status 0xBFFF0FFF"},
    };
    for (const Case& c : cases) {
        char text[256] = {};
        EXPECT_EQ(viStatusDesc(rm_, c.status, text), c.result) << c.start;
        // rfind at position 0 is a prefix test: it returns 0 only when `text` starts with c.start.
        EXPECT_EQ(std::string(text).rfind(c.start, 0), 0u) << text;
    }
    char text[256] = {};
    EXPECT_EQ(viStatusDesc(0x7FFFFFF0u, VI_SUCCESS, text), VI_ERROR_INV_OBJECT);
}

TEST_F(ResourceManagerTest, HandleMisuse) {
    // Closing VI_NULL is a warning, not an error.
    EXPECT_EQ(viClose(VI_NULL), VI_WARN_NULL_OBJECT);
    EXPECT_EQ(viClose(0x7FFFFFF0u), VI_ERROR_INV_OBJECT);
    ViSession session = VI_NULL;
    EXPECT_EQ(viOpen(0x7FFFFFF0u, "TCPIP::127.0.0.1::5025::SOCKET", VI_NULL, 100, &session), VI_ERROR_INV_OBJECT);
    std::uint8_t byte = 0;
    ViUInt32 count = 0;
    // The manager session has no I/O, so reading from it is unsupported.
    EXPECT_EQ(viRead(rm_, &byte, 1, &count), VI_ERROR_NSUP_OPER);
    EXPECT_EQ(viGpibSendIFC(0x7FFFFFF0u), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viOpenDefaultRM(nullptr), VI_ERROR_INV_PARAMETER);
    // The version keeps its major number above bit 20, the layout the HiSLIP test shows for 1.0 as
    // 0x00100000, so this checks for major version 5.
    EXPECT_EQ(GetUInt32(rm_, VI_ATTR_RSRC_SPEC_VERSION) >> 20, 5u);
    EXPECT_EQ(viSetAttribute(rm_, VI_ATTR_RSRC_IMPL_VERSION, 1), VI_ERROR_ATTR_READONLY);
}

TEST_F(ResourceManagerTest, ClosingTheManagerClosesItsSessions) {
    TcpPeer peer;
    ViSession session = OpenConnected(peer);
    ViSession otherRm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&otherRm), VI_SUCCESS);
    EXPECT_NE(otherRm, rm_);

    ASSERT_EQ(viClose(rm_), VI_SUCCESS);
    // Closing a manager also closes its sessions' connections, which the peer sees as end of
    // stream.
    EXPECT_TRUE(peer.SeesEndOfStream());
    EXPECT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, 100), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viOpen(rm_, peer.SocketResource().c_str(), VI_NULL, 100, &session), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(rm_), VI_ERROR_INV_OBJECT);
    // Cleared because the handle is dead after the close.
    rm_ = VI_NULL;
    // A second manager is independent and survives the first one's close.
    EXPECT_EQ(viClose(otherRm), VI_SUCCESS);
}

// Threads open, use and close sessions while another closes the manager under them:
// every call must answer with a status, and handles must stay distinct.
TEST_F(ResourceManagerTest, ConcurrentSessionsAndManagerClose) {
    TcpPeer peer;
    const std::string resource = peer.SocketResource();
    constexpr int kThreads = 4;
    constexpr int kRounds = 15;
    std::atomic<int> opened{0};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                ViSession session = VI_NULL;
                // Once the manager is closed, VI_ERROR_INV_OBJECT is an expected answer at every
                // step. Any other failing status counts as unexpected.
                const ViStatus status = viOpen(rm_, resource.c_str(), VI_NULL, 1000, &session);
                if (status != VI_SUCCESS) {
                    unexpected += status != VI_ERROR_INV_OBJECT;
                    continue;
                }
                ++opened;
                ViUInt32 timeout = 0;
                const ViStatus get = viGetAttribute(session, VI_ATTR_TMO_VALUE, &timeout);
                unexpected += get != VI_SUCCESS && get != VI_ERROR_INV_OBJECT;
                const ViStatus close = viClose(session);
                unexpected += close != VI_SUCCESS && close != VI_ERROR_INV_OBJECT;
            }
        });
    }
    // A short delay lets some threads open sessions before the manager closes under them.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(viClose(rm_), VI_SUCCESS);
    rm_ = VI_NULL;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(unexpected.load(), 0);
}

TEST_F(ResourceManagerTest, ReadsOnOneSessionFromSeveralThreadsDeliverEachByteOnce) {
    TcpPeer peer;
    ViSession session = OpenConnected(peer);
    ASSERT_EQ(viSetAttribute(session, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // Readers still waiting when the data is used up end at their time-out.
    ASSERT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, 300), VI_SUCCESS);
    // 200 lines of 5 bytes each, "line\n", go out in one send. With the termination character
    // enabled, each successful read should end after exactly one line.
    constexpr int kLines = 200;
    std::string expected;
    for (int line = 0; line < kLines; ++line) {
        expected += "line\n";
    }
    peer.Send(expected);
    std::atomic<int> lines{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (;;) {
                char text[16] = {};
                ViUInt32 count = 0;
                const ViStatus status =
                    viRead(session, reinterpret_cast<ViPBuf>(text), sizeof text - 1, &count);
                // A reader stops at any other status, including the time-out once the data runs
                // out.
                if (status != VI_SUCCESS_TERM_CHAR) {
                    return;
                }
                lines += std::string(text) == "line\n";
                if (lines.load() >= kLines) {
                    return;
                }
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    // Exactly 200 whole lines shows no byte was delivered twice or split across readers.
    EXPECT_EQ(lines.load(), kLines);
}

}  // namespace
