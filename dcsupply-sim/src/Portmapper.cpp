#include "Portmapper.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

#include "RpcStream.h"

namespace dcsim {

using namespace RuDad::OncRpc;

namespace {
// Longest record accepted; a longer call record ends the connection through RpcStream.
constexpr std::size_t kMaxCall = 4096;
}  // namespace

class PortmapperConnection : public StreamSession {
 public:
  PortmapperConnection(Portmapper& mapper, ClientLink link) : mapper_(mapper), rpc_(std::move(link), kMaxCall) {}

  void receive(std::string_view bytes) override {
    rpc_.receive(bytes, [this](const CallHeader& call, XdrReader& args) { handle(call, args); });
  }

 private:
  void handle(const CallHeader& call, XdrReader& args) {
    if (call.program != kPortmapProgram) return rpc_.reply(BeginReply(call.xid, AcceptStatus::ProgramUnavailable));
    if (call.version != kPortmapVersion) {
      return rpc_.reply(VersionMismatchReply(call.xid, kPortmapVersion, kPortmapVersion));
    }
    // The null procedure carries no arguments. Every other procedure, unknown ones included, reads
    // a mapping first, so an unknown procedure with short arguments gets GarbageArguments, not
    // ProcedureUnavailable.
    const PortMapping mapping = call.procedure == kPmapNull ? PortMapping{} : ReadMapping(args);
    if (!args.Ok()) return rpc_.reply(BeginReply(call.xid, AcceptStatus::GarbageArguments));
    XdrWriter reply = BeginReply(call.xid, AcceptStatus::Success);
    // Same field order as the key in set(), or lookups would never hit.
    const Portmapper::Key key{mapping.program, mapping.version, mapping.protocol};
    switch (call.procedure) {
      case kPmapNull:
        break;
      case kPmapGetPort: {
        const auto found = mapper_.ports_.find(key);
        // A triple with no registered mapping is answered with port 0.
        reply.U32(found == mapper_.ports_.end() ? 0 : found->second);
        break;
      }
      // Only this process registers: calls from elsewhere to change the map are refused.
      case kPmapSet:
      case kPmapUnset:
        reply.Bool(false);
        break;
      default:
        // The reply begun above is dropped and a fresh one carries the error status.
        return rpc_.reply(BeginReply(call.xid, AcceptStatus::ProcedureUnavailable));
    }
    rpc_.reply(reply);
  }

  Portmapper& mapper_;
  RpcStream rpc_;
};

void Portmapper::set(const PortMapping& mapping) {
  // A second mapping for the same program, version and protocol overwrites the first port.
  ports_[Key{mapping.program, mapping.version, mapping.protocol}] = mapping.port;
}

std::shared_ptr<StreamSession> Portmapper::connect(ClientLink link) {
  // The session keeps a reference to this Portmapper, which must outlive it.
  return std::make_shared<PortmapperConnection>(*this, std::move(link));
}

namespace {

// One call to the port mapper on 127.0.0.1; the boolean it answers.
bool callSystemPortmapper(std::uint32_t procedure, const PortMapping& mapping) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Two-second send and receive timeouts bound how long a silent port mapper can stall the
  // constructor or destructor; a timed-out recv returns a negative value and ends the read loop.
  const timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(kPortmapPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answer = false;
  // Transaction id 1 suffices because each connection carries exactly one call.
  XdrWriter call = BeginCall({1, kPortmapProgram, kPortmapVersion, procedure});
  WriteMapping(call, mapping);
  const Bytes framed = FrameRecord(call.Data());
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(framed.size())) {
    RecordReader records(kMaxCall);
    Bytes record;
    std::uint8_t buffer[512];
    ssize_t received = 0;
    // Reads until the record reader has a result other than NeedMore, or the peer closes, errs or
    // times out.
    while (records.Next(record) == RecordReader::Result::NeedMore &&
           (received = recv(fd, buffer, sizeof buffer, 0)) > 0) {
      records.Feed({buffer, static_cast<std::size_t>(received)});
    }
    XdrReader reader(record);
    ReplyHeader header;
    // True only when a complete reply was accepted with Success and its body's boolean is true.
    answer = ReadReply(reader, header) && header.accepted && header.status == AcceptStatus::Success && reader.Bool();
  }
  ::close(fd);
  return answer;
}

}  // namespace

PortmapRegistration::PortmapRegistration(const PortMapping& mapping) : mapping_(mapping) {
  // A mapping left by an earlier run that ended without withdrawing it is replaced.
  callSystemPortmapper(kPmapUnset, mapping_);
  // The result of the unset just above is ignored: with nothing to withdraw it simply answers
  // false.
  if (!callSystemPortmapper(kPmapSet, mapping_)) {
    throw std::runtime_error("the port mapper on 127.0.0.1 port 111 did not register the VXI-11 core channel");
  }
}

// The result is ignored, since a destructor has no way to report it.
PortmapRegistration::~PortmapRegistration() { callSystemPortmapper(kPmapUnset, mapping_); }

}  // namespace dcsim
