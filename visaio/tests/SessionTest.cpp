/*
 * Checks how the layer opens its VISA resource manager and its sessions, using the fixture's
 * scripted double. The resource manager is opened once; if that fails it is never retried, and
 * every later call answers kIoNotInitialized. Opening a session calls viOpen with the manager
 * handle, sets attributes by resource class and maps a failure to its code. Closing clears the
 * session, so the next open makes a new one.
 */
#include "VisaIoTest.h"

namespace RuDad::PowerAddedEfficiency::Testing {
namespace {

using Testing::PrintTo;

using InitializationTest = VisaIoTest;

TEST_F(InitializationTest, OpensTheResourceManagerOnceForAllConnections)
{
    CVisaParams supply(kSocketResource);
    CVisaParams meter(kGpibResource);
    // Two params and a repeated Initialize still make a single viOpenDefaultRM call, and
    // Initialize answers success when already initialised.
    EXPECT_TRUE(Io().IsInitialized());
    EXPECT_EQ(Io().Initialize(), kIoSuccess);
    EXPECT_EQ(fake.Calls(), Calls({"viOpenDefaultRM()"}));
}

struct FailedManagerCase {
    const char* name;
    ViUInt32 handle;  // handed out together with the failure
    Calls calls;
};

class FailedResourceManagerTest : public VisaIoTest, public testing::WithParamInterface<FailedManagerCase> {};

TEST_P(FailedResourceManagerTest, LeavesTheLayerDownForGood)
{
    // Scripted before anything opens the resource manager, so the one attempt fails.
    fake.Script("viOpenDefaultRM", VI_ERROR_SYSTEM_ERROR, GetParam().handle);
    CVisaParams supply(kSocketResource);
    std::string reply;
    EXPECT_FALSE(Io().IsInitialized());
    EXPECT_EQ(Io().OpenSession(&supply, 0), kIoNotInitialized);
    EXPECT_EQ(Io().DeviceOutput(&supply, "OUTP 1", 0, 3000), kIoNotInitialized);
    EXPECT_EQ(Io().SendAndQuery(&supply, "VOLT?", reply, 0), kIoNotInitialized);
    // Initialize answers success but does not try again: the call list still holds only the first
    // attempt.
    EXPECT_EQ(Io().Initialize(), kIoSuccess);
    EXPECT_FALSE(Io().IsInitialized());
    EXPECT_EQ(fake.Calls(), GetParam().calls);
    EXPECT_TRUE(TracedTexts().empty());
}

// A handle handed out with the failure (7) is closed; a zero handle is not.
INSTANTIATE_TEST_SUITE_P(Handles, FailedResourceManagerTest,
                         testing::Values(FailedManagerCase{"ClosesAHandleGivenWithTheFailure", 7,
                                                           {"viOpenDefaultRM()", "viClose(7)"}},
                                         FailedManagerCase{"ClosesNothingWithoutAHandle", 0, {"viOpenDefaultRM()"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// One scripted result: the status and value the double returns on the next call of the named
// function.
struct Scripted {
    const char* function;
    ViStatus status;
    ViUInt32 value;
};

struct OpenCase {
    const char* name;
    std::string resource;
    std::vector<Scripted> scripts;
    Calls calls;
    std::int32_t code;
};

class OpenSessionTest : public VisaIoTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenSessionTest, MakesTheCallsOfItsResourceClass)
{
    const OpenCase& c = GetParam();
    CVisaParams params(c.resource);
    const std::size_t mark = fake.CallCount();
    for (const Scripted& s : c.scripts) {
        fake.Script(s.function, s.status, s.value);
    }
    // On failure the code is the VISA status as mapped by ToErrorCode (25, 28, 79, 32 or 33 below)
    // and the session stays 0; on success it is 101.
    EXPECT_EQ(Io().OpenSession(&params, 0), c.code);
    EXPECT_EQ(fake.Calls(mark), c.calls);
    EXPECT_EQ(params.Session(), c.code == kIoSuccess ? 101u : 0u);
    if (c.code == kIoSuccess) {
        EXPECT_TRUE(TracedTexts().empty());
    } else {
        ASSERT_FALSE(TracedTexts().empty());
        // The first trace of a failed open is that code's error text.
        EXPECT_EQ(TracedTexts().front(), ErrorText(static_cast<std::uint32_t>(c.code)));
    }
}

// GPIB and serial resources get only the line-feed terminator and the 3000 ms time-out.
const Calls kPlainOpen = {"viOpen(1,GPIB0::5::INSTR,0,100)", "viSetAttribute(101,TERMCHAR,10)",
                          "viSetAttribute(101,TMO_VALUE,3000)"};

// A socket in either letter case gets TERMCHAR_EN and IO_PROT before the common attributes, and
// failing attributes on GPIB are ignored. A failed viOpen still makes one TERMCHAR call on
// whatever handle came back, skips the time-out, and closes the handle only when it is non-zero.
// On a socket, a failing TERMCHAR_EN skips IO_PROT; either attribute failing closes the session
// after TERMCHAR and returns that attribute's code.
INSTANTIATE_TEST_SUITE_P(
    Resources, OpenSessionTest,
    testing::Values(
        OpenCase{"Socket",
                 kSocketResource,
                 {},
                 {"viOpen(1,TCPIP0::10.0.0.5::5025::SOCKET,0,100)", "viSetAttribute(101,TERMCHAR_EN,1)",
                  "viSetAttribute(101,IO_PROT,4)", "viSetAttribute(101,TERMCHAR,10)",
                  "viSetAttribute(101,TMO_VALUE,3000)"},
                 0},
        OpenCase{"SocketInLowerCase",
                 "tcpip0::10.0.0.5::5025::socket",
                 {},
                 {"viOpen(1,tcpip0::10.0.0.5::5025::socket,0,100)", "viSetAttribute(101,TERMCHAR_EN,1)",
                  "viSetAttribute(101,IO_PROT,4)", "viSetAttribute(101,TERMCHAR,10)",
                  "viSetAttribute(101,TMO_VALUE,3000)"},
                 0},
        OpenCase{"Gpib", kGpibResource, {}, kPlainOpen, 0},
        OpenCase{"Serial",
                 kSerialResource,
                 {},
                 {"viOpen(1,ASRL1::INSTR,0,100)", "viSetAttribute(101,TERMCHAR,10)",
                  "viSetAttribute(101,TMO_VALUE,3000)"},
                 0},
        OpenCase{"IgnoresAFailingTimeOutOrTerminator",
                 kGpibResource,
                 {{"viSetAttribute", VI_ERROR_NSUP_ATTR, 0}, {"viSetAttribute", VI_ERROR_NSUP_ATTR, 0}},
                 kPlainOpen,
                 0},
        OpenCase{"UnknownResource",
                 kGpibResource,
                 {{"viOpen", VI_ERROR_RSRC_NFOUND, 0}},
                 {"viOpen(1,GPIB0::5::INSTR,0,100)", "viSetAttribute(0,TERMCHAR,10)"},
                 25},
        OpenCase{"OpenTimesOut",
                 kGpibResource,
                 {{"viOpen", VI_ERROR_TMO, 0}},
                 {"viOpen(1,GPIB0::5::INSTR,0,100)", "viSetAttribute(0,TERMCHAR,10)"},
                 28},
        OpenCase{"ClosesAHandleGivenWithTheFailure",
                 kGpibResource,
                 {{"viOpen", VI_ERROR_RSRC_BUSY, 55}},
                 {"viOpen(1,GPIB0::5::INSTR,0,100)", "viSetAttribute(55,TERMCHAR,10)", "viClose(55)"},
                 79},
        OpenCase{"SocketWithoutTerminatorSkipsTheProtocolAndCloses",
                 kSocketResource,
                 {{"viSetAttribute", VI_ERROR_NSUP_ATTR, 0}},
                 {"viOpen(1,TCPIP0::10.0.0.5::5025::SOCKET,0,100)", "viSetAttribute(101,TERMCHAR_EN,1)",
                  "viSetAttribute(101,TERMCHAR,10)", "viClose(101)"},
                 32},
        OpenCase{"SocketWithoutStringProtocolCloses",
                 kSocketResource,
                 {{"viSetAttribute", VI_SUCCESS, 0}, {"viSetAttribute", VI_ERROR_NSUP_ATTR_STATE, 0}},
                 {"viOpen(1,TCPIP0::10.0.0.5::5025::SOCKET,0,100)", "viSetAttribute(101,TERMCHAR_EN,1)",
                  "viSetAttribute(101,IO_PROT,4)", "viSetAttribute(101,TERMCHAR,10)", "viClose(101)"},
                 33}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VisaIoTest, OpenSessionKeepsAnOpenSessionAndRefusesNullParams)
{
    CVisaParams params(kGpibResource);
    ASSERT_EQ(Io().OpenSession(&params, 0), kIoSuccess);
    const std::size_t mark = fake.CallCount();
    // A second open of an open session makes no call and keeps session 101.
    EXPECT_EQ(Io().OpenSession(&params, 0), kIoSuccess);
    EXPECT_EQ(params.Session(), 101u);

    // A null params is refused silently in report mode 1 and traced as code 150 in mode 0.
    EXPECT_EQ(Io().OpenSession(nullptr, 1), kIoInvalidPointer);
    EXPECT_TRUE(TracedTexts().empty());
    EXPECT_EQ(Io().OpenSession(nullptr, 0), kIoInvalidPointer);
    EXPECT_EQ(TracedTexts(), std::vector<std::string>{ErrorText(150)});
    EXPECT_TRUE(fake.Calls(mark).empty());
}

TEST_F(VisaIoTest, FailedOpenIsReportedOnlyInReportMode0)
{
    CVisaParams params(kGpibResource);
    fake.Script("viOpen", VI_ERROR_RSRC_NFOUND, 0);
    EXPECT_EQ(Io().OpenSession(&params, 1), 25);
    EXPECT_TRUE(TracedTexts().empty());
    // The script covers only one viOpen call, so the retry succeeds.
    EXPECT_EQ(Io().OpenSession(&params, 0), kIoSuccess);  // the next exchange tries again
}

TEST_F(VisaIoTest, CloseSessionClosesOnceAndTheNextExchangeReopens)
{
    CVisaParams params(kGpibResource);
    ASSERT_EQ(Io().OpenSession(&params, 0), kIoSuccess);
    std::size_t mark = fake.CallCount();
    EXPECT_EQ(Io().CloseSession(&params, 0), kIoSuccess);
    EXPECT_EQ(params.Session(), 0u);
    // A closed session counts as missing, so a second close is refused like a null params, without
    // a trace.
    EXPECT_EQ(Io().CloseSession(&params, 0), kIoInvalidPointer);
    EXPECT_EQ(Io().CloseSession(nullptr, 0), kIoInvalidPointer);
    EXPECT_EQ(fake.Calls(mark), Calls({"viClose(101)"}));
    EXPECT_TRUE(TracedTexts().empty());

    ASSERT_EQ(Io().OpenSession(&params, 0), kIoSuccess);
    // The reopen gets a new session, 102.
    EXPECT_EQ(params.Session(), 102u);
    mark = fake.CallCount();
    fake.Script("viClose", VI_ERROR_CLOSING_FAILED, 0);
    // A failing viClose still returns success and clears the session.
    EXPECT_EQ(Io().CloseSession(&params, 0), kIoSuccess);
    EXPECT_EQ(params.Session(), 0u);
    EXPECT_EQ(fake.Calls(mark), Calls({"viClose(102)"}));
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency::Testing
