// End to end: the layer over the project's VISA library to the simulated supply.
// Time-outs here are real: the session waits its 3000 ms.
#include "pae-host/SimulatorProcess.h"
#include "visaio/CVisaIO.h"
#include "visaio/CVisaParams.h"
#include "visaio/IoErrorCodes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace RuDad::PowerAddedEfficiency::Testing {
namespace {

class SimulatorTest : public testing::Test {
protected:
    std::int32_t Command(const std::string& command, std::uint32_t waitTime = 3000)
    {
        return io.DeviceOutput(&supply, command, 0, waitTime);
    }

    std::int32_t Query(const std::string& query, std::string& reply)
    {
        return io.SendAndQuery(&supply, query, reply, 0);
    }

    // The set voltage, checked to be a well-formed answer to "VOLT?".
    double SetVoltage()
    {
        std::string reply;
        EXPECT_EQ(Query("VOLT?", reply), kIoSuccess);
        std::size_t used = 0;
        const double volts = std::stod(reply, &used);
        EXPECT_EQ(reply.substr(used), "\n");
        return volts;
    }

    // The failing query leaves the session closed, and the next query, on a
    // fresh session, answers with the set voltage rather than with whatever
    // the failed exchange left behind.
    void ExpectTheNextAnswerUnspoiledAfter(const std::string& failingQuery, std::int32_t code)
    {
        ASSERT_EQ(Command("VOLT 4"), kIoSuccess);
        std::string reply = "old";
        EXPECT_EQ(Query(failingQuery, reply), code);
        EXPECT_EQ(reply, "");
        EXPECT_EQ(supply.Session(), 0u);
        EXPECT_DOUBLE_EQ(SetVoltage(), 4.0);
    }

    // The simulator program comes in DCSUPPLY_SIM.
    RuDad::PaeHost::SimulatorProcess simulator{std::getenv("DCSUPPLY_SIM") ? std::getenv("DCSUPPLY_SIM") : "", {}};
    CVisaParams supply{simulator.Resource()};
    CVisaIO& io = CVisaIO::GetInstance();
};

TEST_F(SimulatorTest, CommandsTakeEffectAndQueriesAnswer)
{
    ASSERT_TRUE(io.IsInitialized());
    EXPECT_EQ(Command("INST:NSEL 1"), kIoSuccess);
    EXPECT_EQ(Command("VOLT 5"), kIoSuccess);
    EXPECT_EQ(Command("OUTP:SEL 1;OUTP 1"), kIoSuccess);
    EXPECT_DOUBLE_EQ(SetVoltage(), 5.0);
    std::string reply;
    EXPECT_EQ(Query("INST OUT1;MEAS:CURR?", reply), kIoSuccess);
    EXPECT_NEAR(std::stod(reply), 0.05, 1e-9);  // 5 V into the default 100 ohm load
}

TEST_F(SimulatorTest, InstrumentErrorsShowThroughTheStatusByte)
{
    ASSERT_EQ(Command("*ESE 60"), kIoSuccess);
    // The error queue is examined first: its one entry, -222, is an execution error.
    EXPECT_EQ(Command("VOLT 999"), 146);
    std::string reply;
    ASSERT_EQ(Query("SYST:ERR?", reply), kIoSuccess);
    EXPECT_EQ(reply.rfind("0,", 0), 0u) << reply;
    // With the queue empty, the event status register, still unread, tells it again.
    EXPECT_EQ(Command("OUTP 1"), 146);
    EXPECT_EQ(Command("OUTP 1"), kIoSuccess);  // reading the register cleared it
}

TEST_F(SimulatorTest, ALateReplyIsNotTakenForTheNextAnswer)
{
    ExpectTheNextAnswerUnspoiledAfter("SIM:FAULT:DEL 4000,1;MEAS:CURR?", kIoTimeout);
}

TEST_F(SimulatorTest, ALongWaitOutlastsTheSessionTimeOut)
{
    EXPECT_EQ(Command("SIM:FAULT:DEL 4000,1", 10000), kIoSuccess);
    EXPECT_NE(supply.Session(), 0u);
}

TEST_F(SimulatorTest, ADroppedConnectionIsOpenedAfresh)
{
    ExpectTheNextAnswerUnspoiledAfter("SIM:FAULT:DROP 0;MEAS:VOLT?", kIoConnectionLost);
}

TEST_F(SimulatorTest, TheRestOfAnOverLongReplyIsNotTakenForTheNextAnswer)
{
    // The pushed error's text makes the error-queue reply longer than a read.
    ExpectTheNextAnswerUnspoiledAfter("SIM:FAULT:ERR -100,\"" + std::string(1100, 'x') + "\";SYST:ERR?", kIoMaxCount);
}

}  // namespace
}  // namespace RuDad::PowerAddedEfficiency::Testing
