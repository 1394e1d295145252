/*
 * Checks CVisaParams on its own: which resource texts count as serial, that params with the same
 * text get separate sessions, and what destruction closes. Serial resources are the ones for which
 * UseReadSTB returns false.
 */
#include "VisaIoTest.h"

#include <memory>

namespace RuDad::PowerAddedEfficiency::Testing {
namespace {

TEST_F(VisaIoTest, SerialPortsAreWholeAsrlResourcesInAnyCase)
{
    // Serial means "ASRL" in any letter case, then a number, then optionally "::INSTR" and nothing
    // more. A leading or trailing blank, a missing number or extra text makes the resource
    // non-serial.
    const struct {
        const char* resource;
        bool serial;
    } cases[] = {
        {"ASRL1::INSTR", true},   {"asrl7::instr", true},      {"ASRL12", true},
        {"aSrL3::InStR", true},   {"ASRL::INSTR", false},      {"ASRL1::INSTR ", false},
        {"ASRL1::INSTR::X", false}, {" ASRL1", false},         {"COM1", false},
        {"GPIB0::5::INSTR", false}, {"tcpip0::10.0.0.5::5025::socket", false}, {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CVisaParams(c.resource).UseReadSTB(), !c.serial) << '"' << c.resource << '"';
    }
    // Building params makes no VISA call; the one recorded call opens the resource manager.
    EXPECT_EQ(fake.Calls(), Calls({"viOpenDefaultRM()"}));
}

TEST_F(VisaIoTest, ConnectionsWithTheSameTextKeepTheirOwnSessions)
{
    CVisaParams first(kGpibResource);
    CVisaParams second(kGpibResource);
    ASSERT_EQ(Io().OpenSession(&first, 0), kIoSuccess);
    ASSERT_EQ(Io().OpenSession(&second, 0), kIoSuccess);
    EXPECT_EQ(first.Session(), 101u);
    EXPECT_EQ(second.Session(), 102u);
}

TEST_F(VisaIoTest, DestructionClosesOnlyAnOpenSessionAndReportsNothing)
{
    auto neverOpened = std::make_unique<CVisaParams>(kGpibResource);
    auto opened = std::make_unique<CVisaParams>(kSocketResource);
    ASSERT_EQ(Io().OpenSession(opened.get(), 0), kIoSuccess);
    const std::size_t mark = fake.CallCount();

    neverOpened.reset();
    EXPECT_TRUE(fake.Calls(mark).empty());

    // Even a failing close is attempted once and not reported.
    fake.Script("viClose", VI_ERROR_CLOSING_FAILED, 0);
    opened.reset();
    EXPECT_EQ(fake.Calls(mark), Calls({"viClose(101)"}));
    EXPECT_TRUE(TracedTexts().empty());
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency::Testing
