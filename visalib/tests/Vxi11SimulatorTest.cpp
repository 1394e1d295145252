// TCPIP INSTR resources over VXI-11 against the simulated supply, which serves
// its core channel through the port mapper on port 111. The simulator program
// comes in DCSUPPLY_SIM.
#include "pae-host/SimulatorProcess.h"
#include "InstrSessionText.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr char kInstr[] = "TCPIP0::127.0.0.1::inst0::INSTR";

class Vxi11Session : public testing::Test {
protected:
    void SetUp() override {
        const char* program = std::getenv("DCSUPPLY_SIM");
        ASSERT_NE(program, nullptr) << "set DCSUPPLY_SIM to the simulator program";
        simulator_ = std::make_unique<RuDad::PaeHost::SimulatorProcess>(program, std::vector<std::string>{"--vxi11"});
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        // pyvisa opens with a time-out of 0: the instrument must still be reached.
        ASSERT_EQ(viOpen(rm_, kInstr, VI_NULL, 0, &session_), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    }
    void TearDown() override {
        viClose(session_);
        viClose(rm_);
    }

    ViStatus Write(const std::string& text, ViSession vi = VI_NULL) {
        return VisaTest::WriteText(vi == VI_NULL ? session_ : vi, text);
    }
    ViStatus Read(std::string& text, ViUInt32 capacity = 1024) { return VisaTest::ReadText(session_, text, capacity); }

    std::unique_ptr<RuDad::PaeHost::SimulatorProcess> simulator_;
    ViSession rm_ = VI_NULL;
    ViSession session_ = VI_NULL;
};

// The reply ends on END, or on the termination character when that is enabled;
// a short buffer takes the rest of the reply at the next read.
TEST_F(Vxi11Session, ReadsEndOnEndOrTheTerminationCharacter) {
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "Pae Simulation,DC Supply Simulator,SIM0001,1.0\n");

    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    // END ends the message without a line feed; on the termination character, END tells.
    ASSERT_EQ(Write("VOLT 2.5;VOLT?"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "2.5\n");

    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply, 4), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(reply, "Pae ");
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "Simulation,DC Supply Simulator,SIM0001,1.0\n");
}

// A message longer than the device takes in one call goes in pieces with END
// on the last only; a reply longer than one call returns ends on END alone.
TEST_F(Vxi11Session, LongMessagesGoAndComeInPieces) {
    std::string message;
    for (int i = 0; i < 3000; ++i) {
        message += "*IDN?;";
    }
    message.back() = '\n';
    ASSERT_GT(message.size(), 16384u);
    ASSERT_EQ(Write(message), VI_SUCCESS);
    std::string reply;
    EXPECT_EQ(Read(reply, 1 << 20), VI_SUCCESS);
    EXPECT_EQ(reply.size(), 3000 * (sizeof "Pae Simulation,DC Supply Simulator,SIM0001,1.0" - 1) + 3000);
    EXPECT_EQ(reply.back(), '\n');
}

// The status byte comes from device_readstb, with MAV while a reply waits.
TEST_F(Vxi11Session, StatusByteShowsTheWaitingReply) {
    ViUInt16 status = 0xFFFF;
    ASSERT_EQ(viReadSTB(session_, &status), VI_SUCCESS);
    EXPECT_EQ(status & 0x10, 0);
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    // The reply is queued once the device has run the message; a read of the
    // status byte follows the write on the same channel.
    ASSERT_EQ(viReadSTB(session_, &status), VI_SUCCESS);
    EXPECT_EQ(status & 0x10, 0x10);
}

// A read that times out answers VI_ERROR_TMO within its time, and the reply
// that comes later is the next read's, not mistaken for another call's answer.
TEST_F(Vxi11Session, TimeOutLeavesTheLinkInStep) {
    ASSERT_EQ(Write("SIM:FAULT:DEL 600,1\n"), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_ERROR_TMO);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    ViUInt16 status = 0;
    EXPECT_EQ(viReadSTB(session_, &status), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "Pae Simulation,DC Supply Simulator,SIM0001,1.0\n");
}

// An answer left unread at the device gives way to the next message, which
// leaves -410 in the error queue: a query never gets an earlier one's answer.
TEST_F(Vxi11Session, UnreadAnswerGivesWayToTheNextQuery) {
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    ASSERT_EQ(Write("INST:NSEL?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "1\n");
    ASSERT_EQ(Write("SYST:ERR?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "-410,\"Query INTERRUPTED\"\n");
}

// viClear drops both the reply the session has received and the one still at
// the device; neither it nor a trigger leaves an error in the device's queue.
TEST_F(Vxi11Session, ClearDropsUnreadRepliesAndTriggerIsTaken) {
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    ASSERT_EQ(Read(reply, 4), VI_SUCCESS_MAX_CNT);
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(viClear(session_), VI_SUCCESS);
    EXPECT_EQ(viAssertTrigger(session_, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    ASSERT_EQ(Write("SYST:ERR?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "0,\"No error\"\n");
}

// viGpibControlREN puts the device in its remote or local state by the modes that
// address it alone; the REN line and local lockout have no call. The simulator
// shows its state in "SIM:REM?".
TEST_F(Vxi11Session, ControlRenSetsRemoteOrLocalByMode) {
    struct Case {
        ViUInt16 mode;
        ViStatus status;
        const char* state;  // after the call; each starts from remote
    };
    constexpr Case kCases[] = {
        {VI_GPIB_REN_ASSERT_ADDRESS, VI_SUCCESS, "1\n"},
        {VI_GPIB_REN_DEASSERT_GTL, VI_SUCCESS, "0\n"},
        {VI_GPIB_REN_ADDRESS_GTL, VI_SUCCESS, "0\n"},
        {VI_GPIB_REN_DEASSERT, VI_ERROR_NSUP_MODE, "1\n"},
        {VI_GPIB_REN_ASSERT, VI_ERROR_NSUP_MODE, "1\n"},
        {VI_GPIB_REN_ASSERT_LLO, VI_ERROR_NSUP_MODE, "1\n"},
        {VI_GPIB_REN_ASSERT_ADDRESS_LLO, VI_ERROR_NSUP_MODE, "1\n"},
        {7, VI_ERROR_INV_MODE, "1\n"},
    };
    std::string reply;
    ASSERT_EQ(Write("SIM:REM?\n"), VI_SUCCESS);
    ASSERT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "0\n");
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(viGpibControlREN(session_, VI_GPIB_REN_ASSERT_ADDRESS), VI_SUCCESS);
        EXPECT_EQ(viGpibControlREN(session_, c.mode), c.status);
        ASSERT_EQ(Write("SIM:REM?\n"), VI_SUCCESS);
        ASSERT_EQ(Read(reply), VI_SUCCESS);
        EXPECT_EQ(reply, c.state);
    }

    // Another session's exclusive lock keeps this one from the device.
    ViSession other = VI_NULL;
    ASSERT_EQ(viOpen(rm_, kInstr, VI_NULL, 2000, &other), VI_SUCCESS);
    ASSERT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viGpibControlREN(session_, VI_GPIB_REN_ADDRESS_GTL), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viClose(other), VI_SUCCESS);
}

// An exclusive lock is also the device's. A session of the same device under
// another board number shares no lock with this one in the process, so only the
// device keeps it out; its viLock waits for the device's lock up to its own
// time-out. A shared lock stays in the process.
TEST_F(Vxi11Session, ExclusiveLockIsTheDevicesAndIsWaitedFor) {
    ViSession other = VI_NULL;
    ASSERT_EQ(viOpen(rm_, "TCPIP1::127.0.0.1::inst0::INSTR", VI_NULL, 2000, &other), VI_SUCCESS);
    const auto write = [this](ViSession vi) { return Write("*CLS\n", vi); };
    ViChar key[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viLock(session_, VI_SHARED_LOCK, 0, VI_NULL, key), VI_SUCCESS);
    EXPECT_EQ(write(other), VI_SUCCESS);
    ASSERT_EQ(viLock(session_, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(write(other), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 200, VI_NULL, VI_NULL), VI_ERROR_TMO);

    // Dropping the exclusive lock gives the device's back; the shared one stays.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(viUnlock(session_), VI_SUCCESS_NESTED_SHARED);
    });
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 5000, VI_NULL, VI_NULL), VI_SUCCESS);
    release.join();
    EXPECT_EQ(write(session_), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viClose(other), VI_SUCCESS);  // gives the device's lock back
    EXPECT_EQ(write(session_), VI_SUCCESS);
    EXPECT_EQ(viUnlock(session_), VI_SUCCESS);
}

// The device's lock stays until the last of nested exclusive locks is released.
TEST_F(Vxi11Session, NestedExclusiveLockKeepsTheDeviceUntilTheLastUnlock) {
    ViSession other = VI_NULL;
    ASSERT_EQ(viOpen(rm_, "TCPIP1::127.0.0.1::inst0::INSTR", VI_NULL, 2000, &other), VI_SUCCESS);
    ASSERT_EQ(viLock(session_, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    ASSERT_EQ(viLock(session_, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(viUnlock(session_), VI_SUCCESS_NESTED_EXCLUSIVE);
    EXPECT_EQ(Write("*CLS\n", other), VI_ERROR_RSRC_LOCKED);
    EXPECT_EQ(viUnlock(session_), VI_SUCCESS);
    EXPECT_EQ(Write("*CLS\n", other), VI_SUCCESS);
    EXPECT_EQ(viClose(other), VI_SUCCESS);
}

TEST_F(Vxi11Session, DroppedConnectionIsReportedAsLost) { VisaTest::ExpectDroppedConnectionLost(session_); }

// With no simulator serving, port 111 has no port mapper, or one that knows no
// core channel.
TEST(Vxi11Open, WithoutAPortMapperTheInstrumentIsNotFound) {
    ViSession rm = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ViSession session = 123;
    EXPECT_EQ(viOpen(rm, kInstr, VI_NULL, 100, &session), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(session, VI_NULL);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);
}

TEST_F(Vxi11Session, UnknownDeviceNameIsNotFound) {
    ViSession other = VI_NULL;
    EXPECT_EQ(viOpen(rm_, "TCPIP0::127.0.0.1::nosuch0::INSTR", VI_NULL, 2000, &other), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viOpen(rm_, "TCPIP::127.0.0.1::gpib0,5::INSTR", VI_NULL, 2000, &other), VI_SUCCESS);
    char name[VI_FIND_BUFLEN] = {};
    EXPECT_EQ(viGetAttribute(other, VI_ATTR_TCPIP_DEVICE_NAME, name), VI_SUCCESS);
    EXPECT_STREQ(name, "gpib0,5");
    EXPECT_EQ(viClose(other), VI_SUCCESS);
}

}  // namespace

TEST_F(Vxi11Session, ServiceRequestArrivesWhileAReadWaits) { VisaTest::ExpectServiceRequestWhileReadWaits(session_); }
