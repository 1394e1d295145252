// A HiSLIP server scripted here, on the simulator's TCP server and the framing
// library: it keeps overlapped mode, sends the end of a reply as an empty
// DataEND, and answers with Error or FatalError on request, which the
// simulator never does.
#include "Hislip.h"
#include "TcpServer.h"
#include "TimerQueue.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

namespace Hislip = RuDad::Hislip;
using Hislip::Message;
using Hislip::MessageType;

// One connection of the scripted server; either channel, by its first message.
// It counts the Error messages the client sends.
class ScriptedChannel : public dcsim::StreamSession {
public:
    ScriptedChannel(dcsim::ClientLink link, std::atomic<int>& clientErrors)
        : link_(std::move(link)), reader_(1 << 20), clientErrors_(clientErrors) {}

    void receive(std::string_view bytes) override {
        reader_.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        Message message;
        while (reader_.Next(message) == Hislip::MessageReader::Result::Message) {
            answer(message);
        }
    }

private:
    void send(MessageType type, std::uint8_t control, std::uint32_t parameter, std::string_view payload = {}) {
        const Hislip::Bytes message = Hislip::Build(type, control, parameter, payload);
        link_.write({reinterpret_cast<const char*>(message.data()), message.size()});
    }

    void answer(const Message& message) {
        const std::uint32_t id = message.header.parameter;
        const std::string text(message.payload.begin(), message.payload.end());
        switch (static_cast<MessageType>(message.header.type)) {
        case MessageType::Initialize:
            return send(MessageType::InitializeResponse, Hislip::kPreferOverlap,
                        Hislip::InitializeResponseParameter(Hislip::kVersion10, 7));
        case MessageType::AsyncInitialize:
            return send(MessageType::AsyncInitializeResponse, 0, Hislip::InitializeParameter(0, {'S', 'C'}));
        case MessageType::AsyncMaximumMessageSize: {
            const Hislip::Bytes size = Hislip::SizePayload(1 << 20);
            const Hislip::Bytes reply = Hislip::Build(MessageType::AsyncMaximumMessageSizeResponse, 0, 0, size);
            return link_.write({reinterpret_cast<const char*>(reply.data()), reply.size()});
        }
        // Overlapped mode, whatever the client asks for.
        case MessageType::AsyncDeviceClear:
            return send(MessageType::AsyncDeviceClearAcknowledge, Hislip::kPreferOverlap, 0);
        case MessageType::DeviceClearComplete:
            return send(MessageType::DeviceClearAcknowledge, Hislip::kPreferOverlap, 0);
        case MessageType::Error:
            ++clientErrors_;
            return;
        case MessageType::DataEnd:
            if (text == "huge?") {
                return send(MessageType::DataEnd, 0, id, std::string(2000, 'x'));
            }
            if (text == "split?") {
                send(MessageType::Data, 0, id, "ab");
                return send(MessageType::DataEnd, 0, id);
            }
            if (text == "error?") {
                return send(MessageType::Error, static_cast<std::uint8_t>(Hislip::ErrorCode::Unidentified), 0,
                            "scripted error");
            }
            if (text == "fatal?") {
                send(MessageType::FatalError, static_cast<std::uint8_t>(Hislip::FatalCode::Unidentified), 0,
                     "scripted fatal error");
                return link_.close();
            }
            return;
        default:
            return;
        }
    }

    dcsim::ClientLink link_;
    Hislip::MessageReader reader_;
    std::atomic<int>& clientErrors_;
};

class HislipScripted : public testing::Test {
protected:
    HislipScripted()
        : server_("127.0.0.1", 0, timers_, [this](dcsim::ClientLink link, std::string) {
              return std::make_shared<ScriptedChannel>(std::move(link), clientErrors_);
          }) {
        thread_ = std::thread([this] { server_.run(); });
    }
    ~HislipScripted() override {
        server_.requestStop();
        thread_.join();
    }
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        const std::string name = "TCPIP::127.0.0.1::hislip0," + std::to_string(server_.port()) + "::INSTR";
        ASSERT_EQ(viOpen(rm_, name.c_str(), VI_NULL, 2000, &session_), VI_SUCCESS);
        ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TMO_VALUE, 1000), VI_SUCCESS);
    }
    void TearDown() override { viClose(rm_); }

    ViStatus Query(const std::string& text, std::string& reply) {
        ViUInt32 count = 0;
        const ViStatus written =
            viWrite(session_, reinterpret_cast<ViConstBuf>(text.data()), static_cast<ViUInt32>(text.size()), &count);
        if (written != VI_SUCCESS) {
            return written;
        }
        char buffer[64] = {};
        const ViStatus read = viRead(session_, reinterpret_cast<ViPBuf>(buffer), sizeof buffer, &count);
        reply.assign(buffer, count);
        return read;
    }

    std::atomic<int> clientErrors_{0};
    dcsim::TimerQueue timers_;
    dcsim::TcpServer server_;
    std::thread thread_;
    ViSession rm_ = VI_NULL;
    ViSession session_ = VI_NULL;
};

// A server that keeps overlapped mode after the device clear that asks for
// synchronized mode is used in it, and says so.
TEST_F(HislipScripted, OverlappedModeIsUsedWhenTheServerKeepsIt) {
    ViBoolean overlap = VI_FALSE;
    EXPECT_EQ(viGetAttribute(session_, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, &overlap), VI_SUCCESS);
    EXPECT_EQ(overlap, VI_TRUE);
    EXPECT_EQ(viSetAttribute(session_, VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, VI_FALSE), VI_ERROR_NSUP_ATTR_STATE);
    std::string reply;
    EXPECT_EQ(Query("split?", reply), VI_SUCCESS);
    EXPECT_EQ(reply, "ab");
}

// A reply whose DataEND comes empty after its data ends the read there.
TEST_F(HislipScripted, EmptyDataEndEndsTheRead) {
    std::string reply;
    EXPECT_EQ(Query("split?", reply), VI_SUCCESS);
    EXPECT_EQ(reply, "ab");
    EXPECT_EQ(Query("split?", reply), VI_SUCCESS);
    EXPECT_EQ(reply, "ab");
}

// A message over the maximum message size the library gave is skipped, with an
// Error to the server, and fails the read; the session goes on.
TEST_F(HislipScripted, MessageOverTheMaximumSizeIsRefused) {
    ASSERT_EQ(viSetAttribute(session_, VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB, 1), VI_SUCCESS);
    std::string reply;
    EXPECT_EQ(Query("huge?", reply), VI_ERROR_IO);
    EXPECT_EQ(Query("split?", reply), VI_SUCCESS);
    EXPECT_EQ(reply, "ab");
    EXPECT_EQ(clientErrors_.load(), 1);
}

// The server's Error fails the read with VI_ERROR_IO and the session goes on;
// its FatalError loses the connection.
TEST_F(HislipScripted, ErrorIsAnIoErrorAndFatalErrorLosesTheConnection) {
    std::string reply;
    EXPECT_EQ(Query("error?", reply), VI_ERROR_IO);
    EXPECT_EQ(Query("split?", reply), VI_SUCCESS);
    EXPECT_EQ(Query("fatal?", reply), VI_ERROR_CONN_LOST);
    EXPECT_EQ(Query("split?", reply), VI_ERROR_CONN_LOST);
}

}  // namespace
