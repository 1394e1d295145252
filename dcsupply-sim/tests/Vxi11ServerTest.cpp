// The VXI-11 core channel and the port mapper of the simulator, served
// in-process on free loopback ports and spoken to call by call.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "Instrument.h"
#include "OncRpc.h"
#include "Portmapper.h"
#include "TcpClient.h"
#include "TcpServer.h"
#include "TimerQueue.h"
#include "Vxi11Messages.h"
#include "Vxi11Server.h"

namespace dcsim::test {
namespace {

using namespace RuDad::OncRpc;
namespace Vxi11 = RuDad::Vxi11;
using std::chrono::milliseconds;

class Vxi11Server : public testing::Test {
 protected:
  Vxi11Server()
      : instrument_(InstrumentConfig{}, timers_),
        device_(instrument_, timers_, {},
                [this](const std::string& host, std::uint16_t port) {
                  return server_.connect(host, port, [](ClientLink, std::string) { return std::shared_ptr<StreamSession>(); });
                }),
        server_("127.0.0.1", 0, timers_, [](ClientLink, std::string) { return std::shared_ptr<StreamSession>(); }) {
    corePort_ = server_.addListener(0, [this](ClientLink link, std::string name) {
      return device_.connect(std::move(link), std::move(name));
    });
    mapperPort_ = server_.addListener(0, [this](ClientLink link, std::string) { return portmapper_.connect(std::move(link)); });
    portmapper_.set({Vxi11::kCoreProgram, Vxi11::kVersion, kProtocolTcp, corePort_});
    thread_ = std::thread([this] { server_.run(); });
  }
  ~Vxi11Server() override {
    server_.requestStop();
    thread_.join();
  }

  TimerQueue timers_;
  Instrument instrument_;
  Vxi11Device device_;
  Portmapper portmapper_;
  TcpServer server_;
  std::uint16_t corePort_ = 0;
  std::uint16_t mapperPort_ = 0;
  std::thread thread_;
};

// One RPC connection: a call goes out, its reply's results come back.
class RpcClient {
 public:
  RpcClient(std::uint16_t port, std::uint32_t program) : tcp_(port), program_(program) {}

  template <typename Params>
  void send(std::uint32_t procedure, const Params& params, std::uint32_t version = Vxi11::kVersion) {
    XdrWriter call = BeginCall({++xid_, program_, version, procedure});
    if constexpr (std::is_same_v<Params, PortMapping>) {
      WriteMapping(call, params);
    } else if constexpr (std::is_same_v<Params, std::int32_t>) {
      call.I32(params);
    } else {
      Vxi11::Write(call, params);
    }
    const Bytes framed = FrameRecord(call.Data());
    tcp_.write(std::string(framed.begin(), framed.end()));
  }

  // The next reply, checked to answer the last call; its header in `header`.
  XdrReader reply(ReplyHeader& header, milliseconds timeout = milliseconds(3000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (records_.Next(record_) != RecordReader::Result::Record && std::chrono::steady_clock::now() < deadline) {
      const std::string chunk = tcp_.readChunk(milliseconds(50));
      records_.Feed({reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()});
    }
    XdrReader reader(record_);
    EXPECT_TRUE(ReadReply(reader, header));
    EXPECT_EQ(header.xid, xid_);
    return reader;
  }

  template <typename Result, typename Params>
  Result call(std::uint32_t procedure, const Params& params) {
    send(procedure, params);
    ReplyHeader header;
    XdrReader reader = reply(header);
    EXPECT_EQ(header.status, AcceptStatus::Success);
    Result result;
    Vxi11::Read(reader, result);
    EXPECT_TRUE(reader.Ok());
    return result;
  }

  std::int32_t createLink(const std::string& device) {
    const auto created = call<Vxi11::CreateLinkResp>(Vxi11::kCreateLink, Vxi11::CreateLinkParms{1, false, 0, device});
    EXPECT_EQ(created.error, Vxi11::kNoError);
    return created.link;
  }
  void write(std::int32_t link, const std::string& text, std::int32_t flags = Vxi11::kFlagEnd) {
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    const auto written = call<Vxi11::WriteResp>(Vxi11::kDeviceWrite, Vxi11::WriteParms{link, 1000, 1000, flags, data});
    EXPECT_EQ(written.error, Vxi11::kNoError);
    EXPECT_EQ(written.size, text.size());
  }
  // The data and the reason, or the error, of one device_read.
  std::string read(std::int32_t link, Vxi11::ReadParms parms, std::int32_t& reasonOrError) {
    parms.link = link;
    const auto result = call<Vxi11::ReadResp>(Vxi11::kDeviceRead, parms);
    reasonOrError = result.error != Vxi11::kNoError ? -result.error : result.reason;
    return std::string(result.data.begin(), result.data.end());
  }

 private:
  TcpClient tcp_;
  std::uint32_t program_;
  std::uint32_t xid_ = 0;
  RecordReader records_{1 << 20};
  Bytes record_;
};

constexpr char kIdn[] = "Pae Simulation,DC Supply Simulator,SIM0001,1.0\n";

TEST_F(Vxi11Server, ReadsEndOnLineFeedTermCharOrRequestSize) {
  RpcClient client(corePort_, Vxi11::kCoreProgram);
  const std::int32_t link = client.createLink("inst0");
  std::int32_t reason = 0;
  client.write(link, "*IDN?");  // END ends the message without a line feed
  // The termination character just past the request size is left for the next read.
  EXPECT_EQ(client.read(link, {0, 14, 1000, 0, Vxi11::kFlagTermCharSet, ','}, reason), "Pae Simulation");
  EXPECT_EQ(reason, Vxi11::kReasonRequestCount);
  EXPECT_EQ(client.read(link, {0, 100, 1000, 0, Vxi11::kFlagTermCharSet, ','}, reason), ",");
  EXPECT_EQ(reason, Vxi11::kReasonTermChar);
  EXPECT_EQ(client.read(link, {0, 4, 1000, 0, 0, 0}, reason), "DC S");
  EXPECT_EQ(reason, Vxi11::kReasonRequestCount);
  EXPECT_EQ(client.read(link, {0, 100, 1000, 0, 0, 0}, reason), "upply Simulator,SIM0001,1.0\n");
  EXPECT_EQ(reason, Vxi11::kReasonEnd);
}

// Other clients send what the protocol allows in one call: the longest data item and device name.
TEST_F(Vxi11Server, DataAtTheProtocolLimitsIsAccepted) {
  RpcClient client(corePort_, Vxi11::kCoreProgram);
  const std::int32_t link = client.createLink("inst" + std::string(Vxi11::kMaxDeviceName - 4, '0'));
  std::string message = "*IDN?";
  message.resize(Vxi11::kMaxData, ' ');  // one line as long as a line may be, ended by END
  client.write(link, message);
  std::int32_t reason = 0;
  EXPECT_EQ(client.read(link, {0, 100, 1000, 0, 0, 0}, reason), kIdn);
  client.send(Vxi11::kCreateLink, Vxi11::CreateLinkParms{1, false, 0, "inst" + std::string(Vxi11::kMaxDeviceName - 3, '0')});
  ReplyHeader header;
  client.reply(header);
  EXPECT_EQ(header.status, AcceptStatus::GarbageArguments);
}

TEST_F(Vxi11Server, ReadWaitsForTheReplyAndTimesOutWithoutOne) {
  RpcClient client(corePort_, Vxi11::kCoreProgram);
  const std::int32_t link = client.createLink("inst0");
  std::int32_t reason = 0;
  client.write(link, "SIM:SLEW 150;VOLT 5;*OPC?\n");
  EXPECT_EQ(client.read(link, {0, 100, 2000, 0, 0, 0}, reason), "1\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client.read(link, {0, 100, 150, 0, 0, 0}, reason), "");
  EXPECT_EQ(reason, -Vxi11::kIoTimeout);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(140));
}

TEST_F(Vxi11Server, StatusByteAndClearActOnTheLinksOwnOutput) {
  RpcClient client(corePort_, Vxi11::kCoreProgram);
  const std::int32_t link = client.createLink("inst0");
  const std::int32_t other = client.createLink("gpib0,5");
  client.write(link, "*IDN?\n");
  EXPECT_EQ(client.call<Vxi11::ReadStbResp>(Vxi11::kDeviceReadStb, Vxi11::GenericParms{link}).stb & 0x10, 0x10);
  EXPECT_EQ(client.call<Vxi11::ReadStbResp>(Vxi11::kDeviceReadStb, Vxi11::GenericParms{other}).stb & 0x10, 0);
  EXPECT_EQ(client.call<Vxi11::DeviceError>(Vxi11::kDeviceClear, Vxi11::GenericParms{link}).error, Vxi11::kNoError);
  EXPECT_EQ(client.call<Vxi11::ReadStbResp>(Vxi11::kDeviceReadStb, Vxi11::GenericParms{link}).stb & 0x10, 0);
  std::int32_t reason = 0;
  client.write(link, "*IDN?\n");
  EXPECT_EQ(client.read(link, {0, 100, 1000, 0, 0, 0}, reason), kIdn);
}

// An answer waits in the device until read; a new message on the link discards what is left of
// it and reports -410, whatever the message holds. Another link's answer is not touched.
TEST_F(Vxi11Server, NextMessageInterruptsAnUnreadAnswer) {
  struct Case {
    const char* name;
    std::uint32_t readFirst;  // bytes read of the *IDN? answer before the next message
    const char* next;
    const char* answer;       // what the next read gets
    const char* error;        // the error queue afterwards
  };
  const Case cases[] = {
      {"unread", 0, "INST:NSEL?", "1\n", "-410,\"Query INTERRUPTED\"\n"},
      {"partly read", 4, "INST:NSEL?", "1\n", "-410,\"Query INTERRUPTED\"\n"},
      {"no query in the next message", 0, "VOLT 1;*ESR?", "4\n", "-410,\"Query INTERRUPTED\"\n"},
      {"read to its end", 100, "INST:NSEL?", "1\n", "0,\"No error\"\n"},
  };
  RpcClient client(corePort_, Vxi11::kCoreProgram);
  const std::int32_t link = client.createLink("inst0");
  const std::int32_t other = client.createLink("inst0");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t reason = 0;
    client.write(link, "*CLS");
    client.write(other, "*IDN?");
    client.write(link, "*IDN?");
    if (c.readFirst > 0) client.read(link, {0, c.readFirst, 1000, 0, 0, 0}, reason);
    client.write(link, c.next);
    EXPECT_EQ(client.read(link, {0, 100, 1000, 0, 0, 0}, reason), c.answer);
    client.write(link, "SYST:ERR?");
    EXPECT_EQ(client.read(link, {0, 100, 1000, 0, 0, 0}, reason), c.error);
    EXPECT_EQ(client.read(other, {0, 100, 1000, 0, 0, 0}, reason), kIdn);
  }
  // A message too long to be taken is a new message too.
  client.write(link, "*CLS");
  client.write(link, "*IDN?");
  client.write(link, std::string(Vxi11::kMaxData, 'x'), 0);
  client.write(link, "x");
  client.write(link, "SYST:ERR?");
  std::int32_t reason = 0;
  EXPECT_EQ(client.read(link, {0, 100, 1000, 0, 0, 0}, reason), "-410,\"Query INTERRUPTED\"\n");
}

TEST_F(Vxi11Server, LockIsHeldByOneLinkAndWaitedFor) {
  RpcClient holder(corePort_, Vxi11::kCoreProgram);
  RpcClient waiter(corePort_, Vxi11::kCoreProgram);
  const std::int32_t held = holder.createLink("inst0");
  const std::int32_t waiting = waiter.createLink("inst0");
  EXPECT_EQ(holder.call<Vxi11::DeviceError>(Vxi11::kDeviceLock, Vxi11::LockParms{held, 0, 0}).error, Vxi11::kNoError);
  EXPECT_EQ(waiter.call<Vxi11::WriteResp>(Vxi11::kDeviceWrite, Vxi11::WriteParms{waiting, 100, 0, Vxi11::kFlagEnd, {}}).error,
            Vxi11::kDeviceLocked);
  // A link that asks for the lock at its creation is refused while another holds it.
  EXPECT_EQ(waiter.call<Vxi11::CreateLinkResp>(Vxi11::kCreateLink, Vxi11::CreateLinkParms{1, true, 0, "inst0"}).error,
            Vxi11::kDeviceLocked);
  // Waiting longer than the holder keeps it gives up with the lock still held.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(waiter.call<Vxi11::DeviceError>(Vxi11::kDeviceLock, Vxi11::LockParms{waiting, Vxi11::kFlagWaitLock, 150}).error,
            Vxi11::kDeviceLocked);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(140));
  // Waiting while the holder lets go gets the lock.
  waiter.send(Vxi11::kDeviceLock, Vxi11::LockParms{waiting, Vxi11::kFlagWaitLock, 3000});
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(holder.call<Vxi11::DeviceError>(Vxi11::kDeviceUnlock, held).error, Vxi11::kNoError);
  ReplyHeader header;
  XdrReader granted = waiter.reply(header);
  EXPECT_EQ(granted.I32(), Vxi11::kNoError);
  EXPECT_EQ(holder.call<Vxi11::DeviceError>(Vxi11::kDeviceUnlock, held).error, Vxi11::kNoLockHeld);
  EXPECT_EQ(waiter.call<Vxi11::DeviceError>(Vxi11::kDestroyLink, waiting).error, Vxi11::kNoError);
  // Destroying the link gave the lock back.
  EXPECT_EQ(holder.call<Vxi11::DeviceError>(Vxi11::kDeviceLock, Vxi11::LockParms{held, 0, 0}).error, Vxi11::kNoError);
}

// A client gone without destroying its link gives its lock back; the lock goes to
// the link that has waited longest.
TEST_F(Vxi11Server, LockOfAClosedConnectionGoesToTheLongestWaiter) {
  RpcClient first(corePort_, Vxi11::kCoreProgram);
  RpcClient second(corePort_, Vxi11::kCoreProgram);
  const std::int32_t firstLink = first.createLink("inst0");
  const std::int32_t secondLink = second.createLink("inst0");
  {
    RpcClient holder(corePort_, Vxi11::kCoreProgram);
    const std::int32_t held = holder.createLink("inst0");
    EXPECT_EQ(holder.call<Vxi11::DeviceError>(Vxi11::kDeviceLock, Vxi11::LockParms{held, 0, 0}).error, Vxi11::kNoError);
    first.send(Vxi11::kDeviceLock, Vxi11::LockParms{firstLink, Vxi11::kFlagWaitLock, 3000});
    std::this_thread::sleep_for(milliseconds(100));
    second.send(Vxi11::kDeviceLock, Vxi11::LockParms{secondLink, Vxi11::kFlagWaitLock, 3000});
    std::this_thread::sleep_for(milliseconds(100));
  }
  ReplyHeader header;
  EXPECT_EQ(first.reply(header).I32(), Vxi11::kNoError);
  EXPECT_EQ(first.call<Vxi11::DeviceError>(Vxi11::kDeviceUnlock, firstLink).error, Vxi11::kNoError);
  EXPECT_EQ(second.reply(header).I32(), Vxi11::kNoError);
}

TEST_F(Vxi11Server, UnknownLinksDevicesAndProceduresAreRefused) {
  RpcClient client(corePort_, Vxi11::kCoreProgram);
  EXPECT_EQ(client.call<Vxi11::CreateLinkResp>(Vxi11::kCreateLink, Vxi11::CreateLinkParms{1, false, 0, "usb0"}).error,
            Vxi11::kDeviceNotAccessible);
  EXPECT_EQ(client.call<Vxi11::DeviceError>(Vxi11::kDeviceTrigger, Vxi11::GenericParms{99}).error, Vxi11::kInvalidLink);
  EXPECT_EQ(client.call<Vxi11::DeviceError>(Vxi11::kCreateInterruptChannel, Vxi11::RemoteFunc{0x7F000001, 1, 0, 1, 1})
                .error,
            Vxi11::kOperationNotSupported);  // UDP
  EXPECT_EQ(client.call<Vxi11::DeviceError>(Vxi11::kDestroyInterruptChannel, std::int32_t{0}).error,
            Vxi11::kChannelNotEstablished);
  ReplyHeader header;
  client.send(99, std::int32_t{0});
  client.reply(header);
  EXPECT_EQ(header.status, AcceptStatus::ProcedureUnavailable);
  client.send(Vxi11::kDeviceTrigger, std::int32_t{0}, 2);
  client.reply(header);
  EXPECT_EQ(header.status, AcceptStatus::ProgramMismatch);
}

TEST_F(Vxi11Server, PortmapperNamesTheCoreChannelOnly) {
  RpcClient mapper(mapperPort_, kPortmapProgram);
  const auto getPort = [&](std::uint32_t program, std::uint32_t protocol) {
    mapper.send(kPmapGetPort, PortMapping{program, 1, protocol, 0}, kPortmapVersion);
    ReplyHeader header;
    return mapper.reply(header).U32();
  };
  EXPECT_EQ(getPort(Vxi11::kCoreProgram, kProtocolTcp), corePort_);
  EXPECT_EQ(getPort(Vxi11::kCoreProgram, kProtocolUdp), 0u);
  EXPECT_EQ(getPort(Vxi11::kAbortProgram, kProtocolTcp), 0u);
  // Only this process maps its programs.
  mapper.send(kPmapSet, PortMapping{Vxi11::kAbortProgram, 1, kProtocolTcp, 1234}, kPortmapVersion);
  ReplyHeader header;
  EXPECT_FALSE(mapper.reply(header).Bool());
  EXPECT_EQ(getPort(Vxi11::kAbortProgram, kProtocolTcp), 0u);
}


// The client's end of an interrupt channel: a listener on a free loopback port,
// and the device_intr_srq calls that come on the connection the device opens.
class InterruptListener {
 public:
  InterruptListener() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen");
    }
    port_ = ntohs(address.sin_port);
  }
  ~InterruptListener() {
    for (int fd : {listener_, connection_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  std::uint16_t port() const { return port_; }

  // The handle of the next device_intr_srq; nullopt when none comes within the time or the device closed.
  std::optional<std::string> nextRequest(milliseconds timeout = milliseconds(2000)) {
    if (connection_ < 0 && wait(listener_, timeout)) connection_ = accept(listener_, nullptr, nullptr);
    while (records_.Next(record_) != RecordReader::Result::Record) {
      char buffer[512];
      const ssize_t got = connection_ >= 0 && wait(connection_, timeout) ? recv(connection_, buffer, sizeof buffer, 0) : 0;
      if (got <= 0) return std::nullopt;
      records_.Feed({reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(got)});
    }
    XdrReader reader(record_);
    CallHeader call;
    Vxi11::SrqParms parms;
    if (!ReadCall(reader, call) || call.program != Vxi11::kInterruptProgram || call.procedure != Vxi11::kDeviceIntrSrq) {
      return std::nullopt;
    }
    Vxi11::Read(reader, parms);
    return std::string(parms.handle.begin(), parms.handle.end());
  }

 private:
  static bool wait(int fd, milliseconds timeout) {
    pollfd entry{fd, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(timeout.count())) == 1;
  }

  int listener_;
  int connection_ = -1;
  std::uint16_t port_ = 0;
  RecordReader records_{4096};
  Bytes record_;
};

// A link that enabled service requests gets one each time a status-byte bit that
// *SRE enables becomes true: the reply waiting (MAV), the event summary once *OPC
// has completed; a bit that stays true asks once.
TEST_F(Vxi11Server, ServiceRequestsComeOnTheInterruptChannel) {
  InterruptListener interrupts;
  RpcClient client(corePort_, Vxi11::kCoreProgram);
  const std::int32_t link = client.createLink("inst0");
  ASSERT_EQ(client.call<Vxi11::DeviceError>(Vxi11::kCreateInterruptChannel, Vxi11::RemoteFunc{0x7F000001, interrupts.port()})
                .error,
            Vxi11::kNoError);
  const std::string handle = "srq-handle";
  const std::span<const std::uint8_t> handleBytes(reinterpret_cast<const std::uint8_t*>(handle.data()), handle.size());
  ASSERT_EQ(client.call<Vxi11::DeviceError>(Vxi11::kDeviceEnableSrq, Vxi11::EnableSrqParms{link, true, handleBytes}).error,
            Vxi11::kNoError);

  client.write(link, "*SRE 16;*IDN?\n");
  EXPECT_EQ(interrupts.nextRequest(), handle);
  client.write(link, "*ESE 1;*SRE 32;*CLS;VOLT 2;*OPC\n");
  EXPECT_EQ(interrupts.nextRequest(), handle);
  EXPECT_EQ(client.call<Vxi11::ReadStbResp>(Vxi11::kDeviceReadStb, Vxi11::GenericParms{link}).stb & 0x60, 0x60);
  client.write(link, "VOLT 3\n");  // the summary stays true: no new request
  EXPECT_EQ(interrupts.nextRequest(milliseconds(200)), std::nullopt);

  EXPECT_EQ(client.call<Vxi11::DeviceError>(Vxi11::kDestroyInterruptChannel, std::int32_t{0}).error, Vxi11::kNoError);
  EXPECT_EQ(interrupts.nextRequest(), std::nullopt);  // the device closed the channel
}

}  // namespace
}  // namespace dcsim::test
