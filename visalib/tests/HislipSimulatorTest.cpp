// TCPIP INSTR resources over HiSLIP ("hislip0,<port>") against the simulator's
// HiSLIP server, run in-process on a free loopback port.
#include "HislipServer.h"
#include "Instrument.h"
#include "TcpServer.h"
#include "TimerQueue.h"
#include "InstrSessionText.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr char kIdentity[] = "Pae Simulation,DC Supply Simulator,SIM0001,1.0\n";

class HislipSession : public testing::Test {
protected:
    HislipSession()
        : instrument_(dcsim::InstrumentConfig{}, timers_), hislip_(instrument_, timers_),
          server_("127.0.0.1", 0, timers_, [](dcsim::ClientLink, std::string) { return nullptr; }) {
        port_ = server_.addListener(0, [this](dcsim::ClientLink link, std::string name) {
            return hislip_.connect(std::move(link), std::move(name));
        });
        thread_ = std::thread([this] { server_.run(); });
    }
    ~HislipSession() override {
        server_.requestStop();
        thread_.join();
    }
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        ASSERT_EQ(Open(0, session_), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    }
    void TearDown() override {
        viClose(session_);
        viClose(rm_);
    }

    // A session of the simulator under board number `board` (another board shares no lock in the process).
    ViStatus Open(int board, ViSession& session) {
        const std::string name = "TCPIP" + std::to_string(board) + "::127.0.0.1::hislip0," + std::to_string(port_) + "::INSTR";
        // Opened with a time-out of 0, as pyvisa does: the instrument must still be reached.
        return viOpen(rm_, name.c_str(), VI_NULL, 0, &session);
    }
    ViStatus Write(const std::string& text) { return VisaTest::WriteText(session_, text); }
    ViStatus Read(std::string& text, ViUInt32 capacity = 1024) { return VisaTest::ReadText(session_, text, capacity); }

    dcsim::TimerQueue timers_;
    dcsim::Instrument instrument_;
    dcsim::HislipServer hislip_;
    dcsim::TcpServer server_;
    std::uint16_t port_ = 0;
    std::thread thread_;
    ViSession rm_ = VI_NULL;
    ViSession session_ = VI_NULL;
};

TEST_F(HislipSession, AttributesNameTheProtocolAndItsSettings) {
    ViBoolean isHislip = VI_FALSE;
    ViUInt32 version = 0;
    ViBoolean overlap = VI_TRUE;
    ViUInt32 maxKb = 0;
    char device[256] = {};
    EXPECT_EQ(viGetAttribute(session_, VI_ATTR_TCPIP_IS_HISLIP, &isHislip), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(session_, VI_ATTR_TCPIP_HISLIP_VERSION, &version), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(session_, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, &overlap), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(session_, VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB, &maxKb), VI_SUCCESS);
    EXPECT_EQ(viGetAttribute(session_, VI_ATTR_TCPIP_DEVICE_NAME, device), VI_SUCCESS);
    EXPECT_EQ(isHislip, VI_TRUE);
    EXPECT_EQ(version, 0x00100000u);  // 1.0
    EXPECT_EQ(overlap, VI_FALSE);
    EXPECT_EQ(maxKb, 1024u);
    EXPECT_EQ(std::string(device), "hislip0," + std::to_string(port_));
    // The simulator serves synchronized mode only.
    EXPECT_EQ(viSetAttribute(session_, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, VI_TRUE), VI_ERROR_NSUP_ATTR_STATE);
    EXPECT_EQ(viGetAttribute(session_, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, &overlap), VI_SUCCESS);
    EXPECT_EQ(overlap, VI_FALSE);
}

// The reply ends on DataEND, or on the termination character when that is
// enabled; a short buffer takes the rest at the next read.
TEST_F(HislipSession, ReadsEndOnDataEndOrTheTerminationCharacter) {
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, kIdentity);
    ASSERT_EQ(Write("*IDN?;*OPC?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply, 10), VI_SUCCESS_MAX_CNT);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_TRUE), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR, ','), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS_TERM_CHAR);
    EXPECT_EQ(reply, "tion,");
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TERMCHAR_EN, VI_FALSE), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "DC Supply Simulator,SIM0001,1.0;1\n");
}

// A reply of 1 MB crosses a maximum message size of 1 KB in pieces, and a long
// command goes out in pieces the server takes.
TEST_F(HislipSession, LongMessagesGoAndComeInPieces) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB, 1), VI_SUCCESS);
    std::string query;
    const std::size_t count = (std::size_t{1} << 20) / (sizeof kIdentity - 1) + 1;
    for (std::size_t i = 0; i < count; ++i) query += i == 0 ? "*IDN?" : ";*IDN?";
    ASSERT_EQ(Write(query + "\n"), VI_SUCCESS);
    std::string reply;
    EXPECT_EQ(Read(reply, 2 << 20), VI_SUCCESS);
    EXPECT_GE(reply.size(), 1u << 20);
    EXPECT_EQ(reply.size(), count * (sizeof kIdentity - 1));
}

// A read that times out leaves its reply to come late; the next query's read
// takes its own reply, the late one being recognised by its message id.
TEST_F(HislipSession, LateReplyToATimedOutReadIsDropped) {
    ASSERT_EQ(Write("SIM:FAULT:DEL 600,1\n"), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 200), VI_SUCCESS);
    std::string reply;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_ERROR_TMO);
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 2000), VI_SUCCESS);
    ASSERT_EQ(Write("*OPC?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "1\n");
}

// The status byte shows a reply waiting (MAV) until it has been read; viClear
// drops the reply, and neither it nor a trigger leaves an error behind.
TEST_F(HislipSession, StatusByteClearAndTrigger) {
    ViUInt16 status = 0xFF;
    ASSERT_EQ(Write("*IDN?\n"), VI_SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(viReadSTB(session_, &status), VI_SUCCESS);
    EXPECT_EQ(status & 0x10, 0x10);
    std::string reply;
    ASSERT_EQ(Read(reply, 4), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(viClear(session_), VI_SUCCESS);
    EXPECT_EQ(viReadSTB(session_, &status), VI_SUCCESS);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(viAssertTrigger(session_, VI_TRIG_PROT_DEFAULT), VI_SUCCESS);
    ASSERT_EQ(Write("SYST:ERR?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "0,\"No error\"\n");
    ASSERT_EQ(Write("*OPC?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(viReadSTB(session_, &status), VI_SUCCESS);
    EXPECT_EQ(status & 0x10, 0);
}

TEST_F(HislipSession, ControlRenCarriesEveryMode) {
    std::string reply;
    EXPECT_EQ(viGpibControlREN(session_, VI_GPIB_REN_ASSERT_ADDRESS_LLO), VI_SUCCESS);
    ASSERT_EQ(Write("SIM:REM?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "1\n");
    EXPECT_EQ(viGpibControlREN(session_, VI_GPIB_REN_ADDRESS_GTL), VI_SUCCESS);
    ASSERT_EQ(Write("SIM:REM?\n"), VI_SUCCESS);
    EXPECT_EQ(Read(reply), VI_SUCCESS);
    EXPECT_EQ(reply, "0\n");
}

// An exclusive lock is the device's: a session under another board number shares
// no lock with this one in the process, so only the device keeps it out, and its
// viLock waits for the device's lock up to its own time-out.
TEST_F(HislipSession, ExclusiveLockIsTheDevicesAndIsWaitedFor) {
    ViSession other = VI_NULL;
    ASSERT_EQ(Open(1, other), VI_SUCCESS);
    ASSERT_EQ(viLock(session_, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 200, VI_NULL, VI_NULL), VI_ERROR_TMO);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(viUnlock(session_), VI_SUCCESS);
    });
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 5000, VI_NULL, VI_NULL), VI_SUCCESS);
    release.join();
    EXPECT_EQ(viClose(other), VI_SUCCESS);  // gives the device's lock back
    EXPECT_EQ(viLock(session_, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viUnlock(session_), VI_SUCCESS);
}

// A shared lock is the device's too, under its access key: a session of another
// board gets it with that key only, and no exclusive lock meanwhile.
TEST_F(HislipSession, SharedLockIsTheDevicesUnderItsKey) {
    ViSession other = VI_NULL;
    ASSERT_EQ(Open(1, other), VI_SUCCESS);
    ViChar key[VI_FIND_BUFLEN] = {};
    ASSERT_EQ(viLock(session_, VI_SHARED_LOCK, 0, "bench", key), VI_SUCCESS);
    EXPECT_STREQ(key, "bench");
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 100, VI_NULL, VI_NULL), VI_ERROR_TMO);
    EXPECT_EQ(viLock(other, VI_SHARED_LOCK, 100, "other", key), VI_ERROR_TMO);
    EXPECT_EQ(viLock(other, VI_SHARED_LOCK, 100, "bench", key), VI_SUCCESS);
    EXPECT_EQ(viUnlock(other), VI_SUCCESS);
    EXPECT_EQ(viUnlock(session_), VI_SUCCESS);
    EXPECT_EQ(viLock(other, VI_EXCLUSIVE_LOCK, 0, VI_NULL, VI_NULL), VI_SUCCESS);
    EXPECT_EQ(viClose(other), VI_SUCCESS);
}

// Service requests come on the asynchronous connection as they are made, with
// no other request on it to wait for, and while a read waits on the other.
TEST_F(HislipSession, ServiceRequestArrivesWhileIdle) { VisaTest::ExpectServiceRequestWhileIdle(session_); }

TEST_F(HislipSession, ServiceRequestArrivesWhileAReadWaits) {
    VisaTest::ExpectServiceRequestWhileReadWaits(session_);
}

TEST_F(HislipSession, DroppedConnectionIsReportedAsLost) { VisaTest::ExpectDroppedConnectionLost(session_); }

TEST_F(HislipSession, NoServerOrAnotherProtocolIsNotFound) {
    ViSession other = VI_NULL;
    EXPECT_EQ(viOpen(rm_, "TCPIP0::127.0.0.1::hislip0,1::INSTR", VI_NULL, 1000, &other), VI_ERROR_RSRC_NFOUND);
    EXPECT_EQ(viOpen(rm_, "TCPIP0::127.0.0.1::hislip0,99999::INSTR", VI_NULL, 1000, &other), VI_ERROR_INV_RSRC_NAME);
}

}  // namespace
