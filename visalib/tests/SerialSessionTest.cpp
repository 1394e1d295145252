// Serial sessions on the slave side of a pseudo-terminal.
#include "VisaTestSupport.h"
#include "testsupport/ScratchFolder.h"

#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

using namespace VisaTest;

namespace {

// Opens the pty's slave as a serial resource whose name is "ASRL", the slave path, then "::INSTR".
class SerialSession : public VisaFixture {
protected:
    void SetUp() override {
        VisaFixture::SetUp();
        resource_ = "ASRL" + pty_.SlavePath() + "::INSTR";
        // Every test uses session_; a fatal failure here keeps the test body from running.
        ASSERT_EQ(viOpen(rm_, resource_.c_str(), VI_NULL, 100, &session_), VI_SUCCESS);
    }

    // Reads the line settings through a separate descriptor; termios belongs to the terminal
    // device, so this shows what the library last applied. O_NOCTTY keeps the slave from becoming
    // the test's controlling terminal.
    termios LineSettings() const {
        const int fd = ::open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        termios settings{};
        EXPECT_EQ(::tcgetattr(fd, &settings), 0);
        ::close(fd);
        return settings;
    }

    PtyPeer pty_;
    std::string resource_;
    ViSession session_ = VI_NULL;
};

TEST_F(SerialSession, OpensRaw9600EightNoneOne) {
    const termios line = LineSettings();
    EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B9600));
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // One mask covers parity, two stop bits and RTS/CTS flow control; it passes only if all three
    // are off.
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // With ICANON and ECHO cleared, input reaches the session unedited and is not echoed back to
    // the master.
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(GetUInt32(session_, VI_ATTR_ASRL_BAUD), 9600u);
    // END_IN defaults to the termination character, which is why the first read in
    // ReadEndsOnLineFeedUnlessEndInputIsOff stops at a line feed while VI_ATTR_TERMCHAR_EN is
    // still off.
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_ASRL_END_IN), VI_ASRL_END_TERMCHAR);
    EXPECT_EQ(GetUInt16(session_, VI_ATTR_INTF_TYPE), VI_INTF_ASRL);
    EXPECT_EQ(GetText(session_, VI_ATTR_RSRC_NAME), resource_);
}

// A pseudo-terminal keeps eight data bits without parity, so those are left out here.
TEST_F(SerialSession, LineSettingsFollowTheAttributes) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_ASRL_BAUD, 19200), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_TWO), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_XON_XOFF), VI_SUCCESS);
    const termios line = LineSettings();
    EXPECT_EQ(::cfgetospeed(&line), static_cast<speed_t>(B19200));
    EXPECT_EQ(line.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    // XON/XOFF flow control sets both IXON and IXOFF; the check fails if either is missing.
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));

    struct Case {
        ViAttr attribute;
        ViAttrState value;
    };
    // Each of these values is refused with VI_ERROR_NSUP_ATTR_STATE: a rate that is not a standard
    // one, nine data bits, one and a half stop bits, DTR/DSR flow control and a break as end of
    // input.
    const Case refused[] = {
        {VI_ATTR_ASRL_BAUD, 12345},
        {VI_ATTR_ASRL_DATA_BITS, 9},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE5},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_DTR_DSR},
        {VI_ATTR_ASRL_END_IN, VI_ASRL_END_BREAK},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(viSetAttribute(session_, c.attribute, c.value), VI_ERROR_NSUP_ATTR_STATE) << std::hex << c.attribute;
    }
    // The refused rate of 12345 leaves the 19200 set earlier in place.
    EXPECT_EQ(GetUInt32(session_, VI_ATTR_ASRL_BAUD), 19200u);
    // A TCPIP attribute on a serial session is refused as an attribute, not as a value.
    EXPECT_EQ(viSetAttribute(session_, VI_ATTR_TCPIP_NODELAY, VI_TRUE), VI_ERROR_NSUP_ATTR);
}

TEST_F(SerialSession, ReadEndsOnLineFeedUnlessEndInputIsOff) {
    // The first read stops after "1.25\n" and leaves "2.5" buffered; with the termination
    // character enabled the second read returns those bytes plus "0\n", giving "2.50\n".
    pty_.Send("1.25\n2.5");
    std::string text;
    EXPECT_EQ(ReadText(session_, 100, text), VI_SUCCESS);
    EXPECT_EQ(text, "1.25\n");
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    pty_.Send("0\n");
    EXPECT_EQ(ReadText(session_, 100, text), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(text, "2.50\n");

    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
    // With both the termination character and END_IN off, nothing ends the read early: the three
    // bytes of "a\nb" are fewer than the count of 100, so the read waits out the 200 ms and
    // returns them with VI_ERROR_TMO.
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    pty_.Send("a\nb");
    const auto start = Clock::now();
    EXPECT_EQ(ReadText(session_, 100, text), VI_ERROR_TMO);
    // A loose upper bound, ten times the time-out.
    EXPECT_LT(MillisecondsSince(start), 2000);
    EXPECT_EQ(text, "a\nb");
}

TEST_F(SerialSession, EndOutputDecidesTheLineFeed) {
    // By default nothing is appended to "VOLT 5"; after END_OUT is set to the termination
    // character, "OUTP 1" gets a line feed; with VI_ATTR_SEND_END_EN off, "!" goes out bare. That
    // makes 6 + 7 + 1 = 14 bytes.
    EXPECT_EQ(WriteText(session_, "VOLT 5"), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_SUCCESS);
    EXPECT_EQ(WriteText(session_, "OUTP 1"), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_SEND_END_EN, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(WriteText(session_, "!"), VI_SUCCESS);
    EXPECT_EQ(pty_.Receive(14), "VOLT 5OUTP 1\n!");
}

TEST_F(SerialSession, ClearDropsInputAndTriggerSendsTrg) {
    pty_.Send("stale\n");
    // The pause gives "stale\n" time to reach the slave side before the clear, so the clear has
    // input to discard.
    usleep(50000);
    EXPECT_EQ(viClear(session_), VI_SUCCESS);
    pty_.Send("fresh\n");
    std::string text;
    EXPECT_EQ(ReadText(session_, 100, text), VI_SUCCESS);  // ends on the END indicator, the line feed
    EXPECT_EQ(text, "fresh\n");

    // In the normal protocol a trigger is refused; in IEEE 488.2 strings mode it writes "*TRG\n".
    EXPECT_EQ(viAssertTrigger(session_, VI_TRIG_PROT_DEFAULT), VI_ERROR_NSUP_OPER);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    EXPECT_EQ(viAssertTrigger(session_, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    EXPECT_EQ(pty_.Receive(5), "*TRG\n");
}

TEST_F(SerialSession, StatusByteAndHangUp) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_IO_PROT, VI_PROT_4882_STRS), VI_SUCCESS);
    // The reply ends in "\r\n"; the status byte still reads as 36, and the query written is
    // "*STB?\n".
    pty_.Send("36\r\n");
    ViUInt16 stb = 0;
    EXPECT_EQ(viReadSTB(session_, &stb), VI_SUCCESS);
    EXPECT_EQ(stb, 36);
    EXPECT_EQ(pty_.Receive(6), "*STB?\n");

    // Closing the master hangs up the line, so the next read fails with a lost connection.
    pty_.Close();
    std::string text;
    EXPECT_EQ(ReadText(session_, 10, text), VI_ERROR_CONN_LOST);
}

// ASRLn finds its device through LIBVISA_ASRLn or the alias file.
class SerialMapping : public VisaFixture {
protected:
    // Removes both variables, so a mapping does not carry over into later tests in the same
    // process.
    void TearDown() override {
        ::unsetenv("LIBVISA_ASRL7");
        ::unsetenv("LIBVISA_ALIAS_FILE");
        VisaFixture::TearDown();
    }

    // The alias file is written before LIBVISA_ALIAS_FILE points at it. A fatal failure here
    // returns only from this helper.
    void WriteAliasFile(const std::string& content) {
        FILE* file = std::fopen(aliasFile_.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs(content.c_str(), file);
        std::fclose(file);
        ::setenv("LIBVISA_ALIAS_FILE", aliasFile_.c_str(), 1);
    }

    // Writing through the session and reading the same bytes at the master proves the resource
    // reached this pty, not merely that an open succeeded.
    void ExpectOpensThePty(const char* resource) {
        ViSession session = VI_NULL;
        ASSERT_EQ(viOpen(rm_, resource, VI_NULL, 100, &session), VI_SUCCESS) << resource;
        EXPECT_EQ(WriteText(session, "*IDN?\n"), VI_SUCCESS);
        EXPECT_EQ(pty_.Receive(6), "*IDN?\n");
        viClose(session);
    }

    PtyPeer pty_;
    RuDad::Testing::ScratchFolder folder_;
    // Declared after folder_, because members are initialized in declaration order and this
    // initializer uses folder_.
    std::string aliasFile_ = folder_.File("visa-aliases");
};

TEST_F(SerialMapping, EnvironmentVariableNamesTheDevice) {
    ::setenv("LIBVISA_ASRL7", pty_.SlavePath().c_str(), 1);
    ExpectOpensThePty("ASRL7::INSTR");
    // The lower-case name without "::INSTR" reaches the same port.
    ExpectOpensThePty("asrl7");

    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viFindRsrc(rm_, "ASRL?*", &list, &count, name), VI_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_STREQ(name, "ASRL7::INSTR");
    // The single match is exhausted after the first name.
    EXPECT_EQ(viFindNext(list, name), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viClose(list), VI_SUCCESS);
}

TEST_F(SerialMapping, AliasFileNamesDevicesAndResources) {
    // A line starting with '#' is a comment; "ASRL7 = path" maps the port to a device, and "Supply
    // = ASRL7::INSTR" is an alias for that resource.
    WriteAliasFile("# bench wiring\nASRL7 = " + pty_.SlavePath() + "\nSupply = ASRL7::INSTR\n");
    ExpectOpensThePty("ASRL7::INSTR");
    ExpectOpensThePty("Supply");

    ViUInt16 type = 0;
    ViUInt16 number = 0;
    char resourceClass[256] = {};
    char expanded[256] = {};
    char alias[256] = {};
    // "supply" matches the file's "Supply" and expands to interface number 7; the alias returned
    // is spelled as it was passed in.
    ASSERT_EQ(viParseRsrcEx(rm_, "supply", &type, &number, resourceClass, expanded, alias), VI_SUCCESS);
    EXPECT_EQ(type, VI_INTF_ASRL);
    EXPECT_EQ(number, 7);
    EXPECT_STREQ(expanded, "ASRL7::INSTR");
    EXPECT_STREQ(alias, "supply");
}

// A user adds an instrument to the find list with an alias, or with its resource
// text on a line of its own; resources of a class not served stay out.
TEST_F(SerialMapping, AliasFileListsResourcesForTheFind) {
    // Four entries: an alias for a TCPIP instrument, a bare SOCKET resource, a GPIB resource and
    // the ASRL7 mapping. The find gives three names, the INSTR one in its full form with board 0
    // and "inst0", while GPIB stays out.
    WriteAliasFile("bench = TCPIP::10.0.0.5::INSTR\nTCPIP0::10.0.0.6::5025::SOCKET\nGPIB0::5::INSTR\nASRL7 = " +
                   pty_.SlavePath() + "\n");
    ViFindList list = VI_NULL;
    ViUInt32 count = 0;
    char name[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viFindRsrc(rm_, "?*", &list, &count, name), VI_SUCCESS);
    EXPECT_EQ(count, 3u);
    EXPECT_STREQ(name, "TCPIP0::10.0.0.5::inst0::INSTR");
    EXPECT_EQ(viFindNext(list, name), VI_SUCCESS);
    EXPECT_STREQ(name, "TCPIP0::10.0.0.6::5025::SOCKET");
    EXPECT_EQ(viFindNext(list, name), VI_SUCCESS);
    EXPECT_STREQ(name, "ASRL7::INSTR");
    // Without a list only the count and the first name come back; one TCPIP INSTR resource
    // matches.
    ASSERT_EQ(viFindRsrc(rm_, "TCPIP?*::INSTR", nullptr, &count, name), VI_SUCCESS);
    EXPECT_EQ(count, 1u);

    char alias[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viParseRsrcEx(rm_, "TCPIP::10.0.0.5::INSTR", nullptr, nullptr, nullptr, nullptr, alias), VI_SUCCESS);
    EXPECT_STREQ(alias, "bench");
    ASSERT_EQ(viParseRsrcEx(rm_, "TCPIP0::10.0.0.6::5025::SOCKET", nullptr, nullptr, nullptr, nullptr, alias),
              VI_SUCCESS);
    // The SOCKET line had no alias, so the alias returned is empty.
    EXPECT_STREQ(alias, "");
}

TEST_F(SerialMapping, UnmappedOrMissingPortsAreNotFound) {
    ViSession session = VI_NULL;
    EXPECT_EQ(viOpen(rm_, "ASRL0::INSTR", VI_NULL, 100, &session), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viOpen(rm_, "ASRL/dev/no-such-tty::INSTR", VI_NULL, 100, &session), VI_ERROR_RSRC_NFOUND);
    // The count starts at 5, so the check proves a failed find sets it to 0.
    ViUInt32 count = 5;
    char name[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(viFindRsrc(rm_, "?*::INSTR", nullptr, &count, name), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(count, 0u);
}

}  // namespace
