// A VXI-11 device that answers a read only after the library has given up on
// it: the late reply reaches the library with the next call, and must not be
// taken for that call's answer. The device is scripted here on the simulator's
// server, port mapper and RPC framing; it takes port 111.
#include "OncRpc.h"
#include "Portmapper.h"
#include "RpcStream.h"
#include "TcpServer.h"
#include "TimerQueue.h"
#include "Vxi11Messages.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

using namespace RuDad::OncRpc;
namespace Vxi11 = RuDad::Vxi11;

// Answers create_link, holds back the reply to every device_read until the next
// call comes, and answers device_readstb with 0x42.
class LateCoreChannel : public dcsim::StreamSession {
public:
    explicit LateCoreChannel(dcsim::ClientLink link) : rpc_(std::move(link), 4096) {}

    void receive(std::string_view bytes) override {
        rpc_.receive(bytes, [this](const CallHeader& call, XdrReader&) {
            if (heldRead_) {
                rpc_.reply(*heldRead_);
                heldRead_.reset();
            }
            XdrWriter reply = BeginReply(call.xid, AcceptStatus::Success);
            if (call.procedure == Vxi11::kCreateLink) {
                Vxi11::Write(reply, Vxi11::CreateLinkResp{Vxi11::kNoError, 1, 0, 1024});
            } else if (call.procedure == Vxi11::kDeviceRead) {
                const std::string late = "late\n";
                Vxi11::Write(reply, Vxi11::ReadResp{Vxi11::kNoError, Vxi11::kReasonEnd,
                                                    {reinterpret_cast<const std::uint8_t*>(late.data()), late.size()}});
                heldRead_ = std::move(reply);
                return;
            } else if (call.procedure == Vxi11::kDeviceReadStb) {
                Vxi11::Write(reply, Vxi11::ReadStbResp{Vxi11::kNoError, 0x42});
            } else {
                Vxi11::Write(reply, Vxi11::DeviceError{Vxi11::kNoError});
            }
            rpc_.reply(reply);
        });
    }

private:
    dcsim::RpcStream rpc_;
    std::optional<XdrWriter> heldRead_;
};

TEST(Vxi11LateReply, IsDroppedAndNotTakenForTheNextCallsAnswer) {
    dcsim::TimerQueue timers;
    dcsim::Portmapper portmapper;
    dcsim::TcpServer server("127.0.0.1", 0, timers, [](dcsim::ClientLink link, std::string) {
        return std::make_shared<LateCoreChannel>(std::move(link));
    });
    portmapper.set({Vxi11::kCoreProgram, Vxi11::kVersion, kProtocolTcp, server.port()});
    server.addListener(kPortmapPort, [&](dcsim::ClientLink link, std::string) { return portmapper.connect(std::move(link)); });
    std::thread thread([&] { server.run(); });

    ViSession rm = VI_NULL;
    ViSession session = VI_NULL;
    ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
    ASSERT_EQ(viOpen(rm, "TCPIP0::127.0.0.1::inst0::INSTR", VI_NULL, 0, &session), VI_SUCCESS);
    ASSERT_EQ(viSetAttribute(session, VI_ATTR_TMO_VALUE, 100), VI_SUCCESS);
    char buffer[16] = {};
    ViUInt32 count = 0;
    EXPECT_EQ(viRead(session, reinterpret_cast<ViPBuf>(buffer), sizeof buffer, &count), VI_ERROR_TMO);
    EXPECT_EQ(count, 0u);
    ViUInt16 status = 0;
    EXPECT_EQ(viReadSTB(session, &status), VI_SUCCESS);
    EXPECT_EQ(status, 0x42);
    EXPECT_EQ(viClose(session), VI_SUCCESS);
    EXPECT_EQ(viClose(rm), VI_SUCCESS);

    server.requestStop();
    thread.join();
}

}  // namespace
