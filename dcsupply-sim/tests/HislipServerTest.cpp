// The simulator's HiSLIP server, spoken to message by message over in-memory
// connections with a clock of the test's own; its locks against the VXI-11
// device of the same instrument.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Hislip.h"
#include "HislipServer.h"
#include "Instrument.h"
#include "OncRpc.h"
#include "TimerQueue.h"
#include "Vxi11Messages.h"
#include "Vxi11Server.h"

namespace dcsim::test {
namespace {

namespace Hislip = RuDad::Hislip;
namespace Vxi11 = RuDad::Vxi11;
using Hislip::Message;
using Hislip::MessageType;
using std::chrono::milliseconds;

constexpr std::uint32_t kFirstId = Hislip::kFirstMessageId;

// One client connection: what it sends goes straight to the server, what the server writes is read back as messages.
class Channel {
 public:
  Channel(HislipServer& server) : reader_(1 << 24) {
    session_ = server.connect({[this](std::string_view bytes) { reader_.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}); },
                               [this] { closed_ = true; }},
                              "test");
  }
  void send(const Hislip::Bytes& message) { session_->receive({reinterpret_cast<const char*>(message.data()), message.size()}); }
  void send(MessageType type, std::uint8_t control, std::uint32_t parameter, std::string_view payload = {}) {
    send(Hislip::Build(type, control, parameter, payload));
  }
  // The messages the server has written since the last call.
  std::vector<Message> received() {
    std::vector<Message> messages;
    Message message;
    while (reader_.Next(message) == Hislip::MessageReader::Result::Message) messages.push_back(message);
    return messages;
  }
  Message only() {
    const std::vector<Message> messages = received();
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? Message{} : messages.front();
  }
  bool closed() const { return closed_; }

 private:
  Hislip::MessageReader reader_;
  std::shared_ptr<StreamSession> session_;
  bool closed_ = false;
};

std::string textOf(const Message& message) { return {message.payload.begin(), message.payload.end()}; }

class HislipServerTest : public testing::Test {
 protected:
  // A session with both connections set up.
  struct Session {
    std::unique_ptr<Channel> sync;
    std::unique_ptr<Channel> async;
  };
  Session open() {
    Session session{std::make_unique<Channel>(server_), std::make_unique<Channel>(server_)};
    session.sync->send(MessageType::Initialize, 0, Hislip::InitializeParameter(0x0200, {'T', 'S'}), "hislip0");
    const Message response = session.sync->only();
    EXPECT_TRUE(response.header.Is(MessageType::InitializeResponse));
    session.async->send(MessageType::AsyncInitialize, 0, Hislip::SessionIdOf(response.header.parameter));
    EXPECT_TRUE(session.async->only().header.Is(MessageType::AsyncInitializeResponse));
    return session;
  }
  void advance(milliseconds by) {
    now_ += by;
    timers_.runDue();
  }

  TimePoint now_{};
  TimerQueue timers_{[this] { return now_; }};
  Instrument instrument_{InstrumentConfig{}, timers_};
  HislipServer server_{instrument_, timers_};
};

// The server speaks version 1.0 in synchronized mode, gives each session an id
// of its own, and names its vendor on the asynchronous connection.
TEST_F(HislipServerTest, InitializeAgreesOnVersionModeAndSession) {
  Channel sync(server_);
  Channel async(server_);
  sync.send(MessageType::Initialize, 0, Hislip::InitializeParameter(0x0200, {'T', 'S'}), "hislip0");
  const Message response = sync.only();
  ASSERT_TRUE(response.header.Is(MessageType::InitializeResponse));
  EXPECT_EQ(Hislip::VersionOf(response.header.parameter), Hislip::kVersion10);
  EXPECT_EQ(response.header.control & Hislip::kPreferOverlap, 0);
  async.send(MessageType::AsyncInitialize, 0, Hislip::SessionIdOf(response.header.parameter));
  const Message asyncResponse = async.only();
  ASSERT_TRUE(asyncResponse.header.Is(MessageType::AsyncInitializeResponse));
  EXPECT_EQ(asyncResponse.header.parameter & 0xFFFF, 0x5041u);  // "PA"
  Session second = open();
  second.sync->send(MessageType::DataEnd, 0, kFirstId, "*IDN?");
  EXPECT_EQ(second.sync->received().size(), 1u);
  EXPECT_TRUE(sync.received().empty());
}

// A reply goes out in Data messages no larger than the client takes, the last a
// DataEND, each with the id of the message that asked.
TEST_F(HislipServerTest, RepliesComeInPiecesWithTheQuerysMessageId) {
  Session session = open();
  session.async->send(Hislip::Build(MessageType::AsyncMaximumMessageSize, 0, 0, Hislip::SizePayload(16 + 10)));
  const Message sizes = session.async->only();
  std::uint64_t serverMax = 0;
  ASSERT_TRUE(Hislip::ReadSize(sizes.payload, serverMax));
  EXPECT_EQ(serverMax, HislipServer::kMaxMessageSize);
  session.sync->send(MessageType::Data, 0, kFirstId, "*ID");
  session.sync->send(MessageType::DataEnd, 0, kFirstId + 2, "N?");
  std::string reply;
  const std::vector<Message> messages = session.sync->received();
  ASSERT_EQ(messages.size(), 5u);
  for (const Message& message : messages) {
    EXPECT_LE(message.payload.size(), 10u);
    EXPECT_EQ(message.header.parameter, kFirstId + 2);
    EXPECT_EQ(message.header.Is(MessageType::DataEnd), &message == &messages.back());
    reply += textOf(message);
  }
  EXPECT_EQ(reply, "Pae Simulation,DC Supply Simulator,SIM0001,1.0\n");
}

// A reply delayed past the next query keeps the id of the query it answers.
TEST_F(HislipServerTest, ALateReplyKeepsItsOwnMessageId) {
  Session session = open();
  session.sync->send(MessageType::DataEnd, 0, kFirstId, "SIM:FAULT:DEL 500,1;*IDN?");
  session.sync->send(MessageType::DataEnd, 0, kFirstId + 2, "*OPC?");
  EXPECT_TRUE(session.sync->received().empty());
  advance(milliseconds(500));
  const std::vector<Message> messages = session.sync->received();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].header.parameter, kFirstId);
  EXPECT_EQ(messages[1].header.parameter, kFirstId + 2);
  EXPECT_EQ(textOf(messages[1]), "1\n");
}

// MAV shows a reply sent until a message says it reached the application.
TEST_F(HislipServerTest, StatusQueryShowsAnUndeliveredReply) {
  Session session = open();
  session.sync->send(MessageType::DataEnd, 0, kFirstId, "*IDN?");
  session.sync->received();
  session.async->send(MessageType::AsyncStatusQuery, 0, kFirstId);
  EXPECT_EQ(session.async->only().header.control & StatusModel::kMessageAvailable, StatusModel::kMessageAvailable);
  session.async->send(MessageType::AsyncStatusQuery, Hislip::kRmtDelivered, kFirstId);
  const Message status = session.async->only();
  EXPECT_TRUE(status.header.Is(MessageType::AsyncStatusResponse));
  EXPECT_EQ(status.header.control, 0);
}

// Device clear: the reply still being made is dropped, and the session answers
// anew once the clear is complete.
TEST_F(HislipServerTest, DeviceClearDropsInputAndOutput) {
  Session session = open();
  session.sync->send(MessageType::DataEnd, 0, kFirstId, "SIM:FAULT:DEL 300,1;*IDN?");
  session.async->send(MessageType::AsyncDeviceClear, 0, 0);
  EXPECT_TRUE(session.async->only().header.Is(MessageType::AsyncDeviceClearAcknowledge));
  session.sync->send(MessageType::DataEnd, 0, kFirstId + 2, "*IDN?");  // dropped: the clear is not complete
  session.sync->send(MessageType::DeviceClearComplete, 0, 0);
  const Message acknowledge = session.sync->only();
  EXPECT_TRUE(acknowledge.header.Is(MessageType::DeviceClearAcknowledge));
  EXPECT_EQ(acknowledge.header.control & Hislip::kPreferOverlap, 0);
  advance(milliseconds(300));
  EXPECT_TRUE(session.sync->received().empty());
  session.sync->send(MessageType::DataEnd, 0, kFirstId, "SYST:ERR?");
  EXPECT_EQ(textOf(session.sync->only()), "0,\"No error\"\n");
}

// A message the server cannot take is answered with Error and dropped, the
// session going on; one that breaks the protocol with FatalError, and both
// connections close.
TEST_F(HislipServerTest, MalformedInputGetsErrorOrFatalError) {
  struct Case {
    const char* name;
    bool onAsync;
    Hislip::Bytes message;
    MessageType answer;
    std::uint8_t code;
  };
  Hislip::Bytes badPrologue = Hislip::Build(MessageType::DataEnd, 0, kFirstId, "*IDN?");
  badPrologue[0] = 'X';
  Hislip::Bytes oversized = Hislip::Build(MessageType::DataEnd, 0, kFirstId, "");
  oversized[15] = 0;
  oversized[13] = 0x20;  // 2 MiB claimed: over the limit, never buffered
  const Case cases[] = {
      {"unknown type", false, Hislip::Build(static_cast<MessageType>(99), 0, 0), MessageType::Error, 1},
      {"vendor type", true, Hislip::Build(static_cast<MessageType>(200), 0, 0), MessageType::Error, 3},
      {"async type on sync", false, Hislip::Build(MessageType::AsyncStatusQuery, 0, 0), MessageType::Error, 1},
      {"lock control code", true, Hislip::Build(MessageType::AsyncLock, 7, 0), MessageType::Error, 2},
      {"remote/local code", true, Hislip::Build(MessageType::AsyncRemoteLocalControl, 7, 0), MessageType::Error, 2},
      {"size not 8 bytes", true, Hislip::Build(MessageType::AsyncMaximumMessageSize, 0, 0, "1234"), MessageType::Error, 0},
      {"payload over the maximum", false, oversized, MessageType::Error, 4},
      {"bad prologue", false, badPrologue, MessageType::FatalError, 1},
      {"initialize again", false, Hislip::Build(MessageType::Initialize, 0, 0), MessageType::FatalError, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session = open();
    Channel& channel = c.onAsync ? *session.async : *session.sync;
    channel.send(c.message);
    const Message answer = channel.only();
    EXPECT_TRUE(answer.header.Is(c.answer));
    EXPECT_EQ(answer.header.control, c.code);
    const bool fatal = c.answer == MessageType::FatalError;
    EXPECT_EQ(session.sync->closed(), fatal);
    EXPECT_EQ(session.async->closed(), fatal);
    if (fatal) {
      // The session is over on both connections, whatever still comes in.
      session.async->send(MessageType::AsyncStatusQuery, 0, kFirstId);
      EXPECT_TRUE(session.async->received().empty());
    } else {
      // The payload that was over the limit follows its header, and is skipped.
      if (c.message == oversized) session.sync->send(Hislip::Bytes(2 << 20, 'x'));
      session.sync->send(MessageType::DataEnd, 0, kFirstId, "*OPC?");
      EXPECT_EQ(textOf(session.sync->only()), "1\n");
    }
  }
}

TEST_F(HislipServerTest, ConnectionsOutOfOrderEndWithFatalError) {
  Channel first(server_);
  first.send(MessageType::DataEnd, 0, kFirstId, "*IDN?");
  EXPECT_EQ(first.only().header.control, static_cast<std::uint8_t>(Hislip::FatalCode::InvalidInitialization));
  EXPECT_TRUE(first.closed());
  Channel unknown(server_);
  unknown.send(MessageType::AsyncInitialize, 0, 999);
  EXPECT_TRUE(unknown.only().header.Is(MessageType::FatalError));
  Channel alone(server_);
  alone.send(MessageType::Initialize, 0, Hislip::InitializeParameter(Hislip::kVersion10, {'T', 'S'}), "hislip0");
  alone.received();
  alone.send(MessageType::DataEnd, 0, kFirstId, "*IDN?");
  EXPECT_EQ(alone.only().header.control, static_cast<std::uint8_t>(Hislip::FatalCode::ChannelsNotEstablished));
}

// "*SRE 32" with the command error enabled in "*ESE": the error sets the event
// summary bit, and the server requests service once.
TEST_F(HislipServerTest, ServiceRequestGoesOutOnTheAsynchronousConnection) {
  Session session = open();
  session.sync->send(MessageType::DataEnd, 0, kFirstId, "*ESE 32;*SRE 32");
  EXPECT_TRUE(session.async->received().empty());
  session.sync->send(MessageType::DataEnd, 0, kFirstId + 2, "NO:SUCH:COMMAND");
  const Message request = session.async->only();
  EXPECT_TRUE(request.header.Is(MessageType::AsyncServiceRequest));
  EXPECT_EQ(request.header.control & (StatusModel::kMasterSummary | StatusModel::kEventSummary),
            StatusModel::kMasterSummary | StatusModel::kEventSummary);
  session.sync->send(MessageType::DataEnd, 0, kFirstId + 4, "NO:SUCH:COMMAND");
  EXPECT_TRUE(session.async->received().empty());
}

TEST_F(HislipServerTest, SharedLocksGoToTheHoldersOfOneKey) {
  Session a = open();
  Session b = open();
  Session c = open();
  a.async->send(MessageType::AsyncLock, Hislip::kLockRequest, 0, "bench");
  b.async->send(MessageType::AsyncLock, Hislip::kLockRequest, 0, "bench");
  c.async->send(MessageType::AsyncLock, Hislip::kLockRequest, 0, "other");
  EXPECT_EQ(a.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::Success));
  EXPECT_EQ(b.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::Success));
  EXPECT_EQ(c.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::Failure));
  a.async->send(MessageType::AsyncLockInfo, 0, 0);
  const Message info = a.async->only();
  EXPECT_EQ(info.header.control, 0);
  EXPECT_EQ(info.header.parameter, 2u);
  a.async->send(MessageType::AsyncLock, Hislip::kLockRelease, kFirstId);
  EXPECT_EQ(a.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::SuccessShared));
  a.async->send(MessageType::AsyncLock, Hislip::kLockRelease, kFirstId);
  EXPECT_EQ(a.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::Error));
}

// A VXI-11 link of the same instrument, spoken to in RPC records.
class Vxi11Client {
 public:
  explicit Vxi11Client(Vxi11Device& device) : records_(1 << 20) {
    session_ = device.connect({[this](std::string_view bytes) { records_.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}); },
                               [] {}},
                              "vxi11");
    Vxi11::CreateLinkResp created;
    call(Vxi11::kCreateLink, Vxi11::CreateLinkParms{0, false, 0, "inst0"}, created);
    link_ = created.link;
  }
  template <typename Params, typename Result>
  bool call(std::uint32_t procedure, const Params& params, Result& result) {
    RuDad::OncRpc::XdrWriter writer = RuDad::OncRpc::BeginCall({++xid_, Vxi11::kCoreProgram, Vxi11::kVersion, procedure});
    if constexpr (std::is_same_v<Params, std::int32_t>) {
      writer.I32(params);
    } else {
      Vxi11::Write(writer, params);
    }
    const RuDad::OncRpc::Bytes framed = RuDad::OncRpc::FrameRecord(writer.Data());
    session_->receive({reinterpret_cast<const char*>(framed.data()), framed.size()});
    return reply(result);
  }
  template <typename Result>
  bool reply(Result& result) {
    if (records_.Next(record_) != RuDad::OncRpc::RecordReader::Result::Record) return false;
    RuDad::OncRpc::XdrReader reader(record_);
    RuDad::OncRpc::ReplyHeader header;
    RuDad::OncRpc::ReadReply(reader, header);
    Vxi11::Read(reader, result);
    return true;
  }
  std::int32_t link() const { return link_; }

 private:
  RuDad::OncRpc::RecordReader records_;
  RuDad::OncRpc::Bytes record_;
  std::shared_ptr<StreamSession> session_;
  std::uint32_t xid_ = 0;
  std::int32_t link_ = 0;
};

// The device lock is one for both ports: a HiSLIP lock keeps a VXI-11 link out
// and the other way round, a HiSLIP request waits for the VXI-11 lock, and HiSLIP
// data sent meanwhile waits for it too.
TEST_F(HislipServerTest, LocksAreSharedWithVxi11) {
  Vxi11Device device(instrument_, timers_);
  Vxi11Client vxi11(device);
  Session session = open();
  session.async->send(MessageType::AsyncLock, Hislip::kLockRequest, 0);
  EXPECT_EQ(session.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::Success));
  const std::string command = "*CLS\n";
  Vxi11::WriteResp written;
  ASSERT_TRUE(vxi11.call(Vxi11::kDeviceWrite,
                         Vxi11::WriteParms{vxi11.link(), 0, 0, Vxi11::kFlagEnd,
                                           {reinterpret_cast<const std::uint8_t*>(command.data()), command.size()}},
                         written));
  EXPECT_EQ(written.error, Vxi11::kDeviceLocked);
  session.async->send(MessageType::AsyncLock, Hislip::kLockRelease, kFirstId);
  EXPECT_EQ(session.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::Success));

  Vxi11::DeviceError locked;
  ASSERT_TRUE(vxi11.call(Vxi11::kDeviceLock, Vxi11::LockParms{vxi11.link(), 0, 0}, locked));
  EXPECT_EQ(locked.error, Vxi11::kNoError);
  session.async->send(MessageType::AsyncLock, Hislip::kLockRequest, 100);
  EXPECT_TRUE(session.async->received().empty());
  advance(milliseconds(100));
  EXPECT_EQ(session.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::Failure));
  session.async->send(MessageType::AsyncLock, Hislip::kLockRequest, 1000);
  session.sync->send(MessageType::DataEnd, 0, kFirstId, "*OPC?");
  EXPECT_TRUE(session.sync->received().empty());
  ASSERT_TRUE(vxi11.call(Vxi11::kDeviceUnlock, vxi11.link(), locked));
  EXPECT_EQ(locked.error, Vxi11::kNoError);
  EXPECT_EQ(session.async->only().header.control, static_cast<std::uint8_t>(Hislip::LockResult::Success));
  EXPECT_EQ(textOf(session.sync->only()), "1\n");
}

}  // namespace
}  // namespace dcsim::test
