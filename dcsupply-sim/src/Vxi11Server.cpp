/*
 * Serves the instrument over VXI-11: a core-channel listener on a system-chosen port, announced
 * through a port mapper on port 111 that this service runs itself or, when that port cannot be
 * bound, one already there. Each TCP connection is a Vxi11Connection that takes RPC calls from
 * RpcStream and keeps links, each with its own SCPI ClientSession and output buffer. Device_read
 * and device_lock may wait: one pending call per connection at most, answered when output or the
 * lock comes, by its timer, or at the next call. Status changes reach every live connection
 * through Vxi11Device, which sends service requests on a client's interrupt channel.
 */
#include "Vxi11Server.h"

#include <map>
#include <stdexcept>
#include <system_error>

#include "RpcStream.h"
#include "Vxi11Messages.h"

namespace dcsim {

namespace Vxi11 = RuDad::Vxi11;
using namespace RuDad::OncRpc;

namespace {

// Device names the simulator answers to: a LAN instrument's and a gateway's GPIB devices.
bool isDeviceName(const std::string& name) { return name.starts_with("inst") || name.starts_with("gpib"); }

// The write size the device asks for; a client that sends more at once is
// still served, up to the longest data item.
constexpr std::uint32_t kMaxRecvSize = 16384;
// A call's record may hold the largest data item plus 1024 bytes for the RPC header and the other
// arguments.
constexpr std::size_t kMaxCall = Vxi11::kMaxData + 1024;
// A time-out of all ones waits with no timer at all.
constexpr std::uint32_t kForever = 0xFFFFFFFFu;

}  // namespace

// One VXI-11 core-channel client; timers, lock waiters and SCPI session callbacks hold it weakly
// and do nothing once it is gone.
class Vxi11Connection : public StreamSession, public std::enable_shared_from_this<Vxi11Connection> {
 public:
  Vxi11Connection(Vxi11Device& device, ClientLink link, std::string name)
      : device_(device), rpc_(std::move(link), kMaxCall), name_(std::move(name)) {}

  // Releases every lock its links hold and closes the interrupt channel, so a client that drops
  // leaves no lock behind.
  ~Vxi11Connection() override {
    for (const auto& [id, link] : links_) release(id);
    if (interrupts_) interrupts_->close();
  }

  // Each complete call RpcStream finds in the bytes is passed to handle().
  void receive(std::string_view bytes) override {
    rpc_.receive(bytes, [this](const CallHeader& call, XdrReader& args) { handle(call, args); });
  }

 private:
  // holder names the link to the device lock; output keeps SCPI answers until device_read takes
  // them.
  struct DeviceLink {
    std::shared_ptr<ClientSession> scpi;
    std::string output;
    DeviceLock::Holder holder = 0;
    std::optional<std::vector<std::uint8_t>> srqHandle;  // service requests enabled with it
    bool requesting = false;                              // a bit *SRE enables is true
  };
  // A call that waits: a read for the link's output, or a lock for the device to be free.
  struct Pending {
    std::uint32_t xid;
    // serial tells a timer or a lock waiter whether the call it was set up for is still the
    // pending one.
    std::uint64_t serial;
    std::int32_t link;
    // Set for a waiting read, empty for a waiting lock.
    std::optional<Vxi11::ReadParms> read;
  };

  void handle(const CallHeader& call, XdrReader& args);
  std::int32_t createLink(XdrReader& args, Vxi11::CreateLinkResp& resp);
  void openScpiSession(std::int32_t id, DeviceLink& link);
  // Pointers into the map stay valid until that link is erased.
  DeviceLink* find(std::int32_t id) {
    const auto found = links_.find(id);
    return found == links_.end() ? nullptr : &found->second;
  }
  // The link a call names and may act on, or the device error that forbids it.
  std::int32_t usable(std::int32_t id, DeviceLink*& link);
  void read(const CallHeader& call, const Vxi11::ReadParms& parms);
  void answerRead(std::uint32_t xid, const Vxi11::ReadParms& parms, DeviceLink& link);
  void waitUpTo(std::uint32_t timeoutMs);
  // Answers the waiting call as its time-out does.
  void expirePending();
  template <typename Results>
  void replySuccess(std::uint32_t xid, const Results& results) {
    XdrWriter writer = BeginReply(xid, AcceptStatus::Success);
    Vxi11::Write(writer, results);
    rpc_.reply(writer);
  }
  void replyError(std::uint32_t xid, std::int32_t error) { replySuccess(xid, Vxi11::DeviceError{error}); }
  // A read error carries no reason and no data.
  void replyReadError(std::uint32_t xid, std::int32_t error) { replySuccess(xid, Vxi11::ReadResp{error, 0, {}}); }
  DeviceLock& lock() { return device_.instrument_.deviceLock(); }
  void release(std::int32_t id) {
    if (DeviceLink* link = find(id)) lock().releaseAll(link->holder);
  }
  // True only while the lock wait set up with this serial is still the pending call, so the lock
  // is never granted to a wait the client has given up on.
  bool waitsForLock(std::uint64_t serial) const { return pending_ && pending_->serial == serial && !pending_->read; }
  void log(const std::string& text) const {
    if (device_.log_) device_.log_(name_ + " " + text);
  }

 public:
  // Requests service on the interrupt channel where a link's summary has just become true.
  void checkServiceRequests() {
    for (auto& [id, link] : links_) checkServiceRequest(link);
  }

 private:
  // Sends only on a rising edge of this link's enabled summary, and only with an SRQ handle and an
  // open interrupt channel; requesting is updated either way. The status byte is computed with
  // whether this link's output holds unread bytes.
  void checkServiceRequest(DeviceLink& link) {
    StatusModel& status = device_.instrument_.status();
    const bool requesting = (status.statusByte(!link.output.empty()) & status.serviceEnable()) != 0;
    if (requesting && !link.requesting && link.srqHandle && interrupts_) {
      log("service request");
      // Each service request gets a new xid and is written as one framed record without waiting
      // for a reply.
      XdrWriter call = BeginCall({++interruptXid_, Vxi11::kInterruptProgram, Vxi11::kVersion, Vxi11::kDeviceIntrSrq});
      Vxi11::Write(call, Vxi11::SrqParms{*link.srqHandle});
      const Bytes framed = FrameRecord(call.Data());
      interrupts_->write(std::string_view(reinterpret_cast<const char*>(framed.data()), framed.size()));
    }
    link.requesting = requesting;
  }
  std::int32_t createInterruptChannel(XdrReader& args);

  Vxi11Device& device_;
  RpcStream rpc_;
  std::string name_;
  std::map<std::int32_t, DeviceLink> links_;
  std::optional<Pending> pending_;
  std::uint64_t serial_ = 0;
  std::optional<ClientLink> interrupts_;
  std::uint32_t interruptXid_ = 0;
};

// The client's answers on the interrupt channel are not needed.
class IgnoredInput : public StreamSession {
 public:
  void receive(std::string_view) override {}
};

void Vxi11Connection::handle(const CallHeader& call, XdrReader& args) {
  // A client sends its next call only after the last one's reply, or after giving up on it.
  expirePending();
  // A wrong program gets PROG_UNAVAIL; a wrong version gets a mismatch reply naming kVersion as
  // both lowest and highest.
  if (call.program != Vxi11::kCoreProgram) return rpc_.reply(BeginReply(call.xid, AcceptStatus::ProgramUnavailable));
  if (call.version != Vxi11::kVersion) return rpc_.reply(VersionMismatchReply(call.xid, Vxi11::kVersion, Vxi11::kVersion));

  // Each procedure's arguments, read before any is acted on.
  const auto reply = [&](const auto& results) {
    // A procedure whose arguments did not decode answers GARBAGE_ARGS instead of whatever results
    // it computed.
    if (!args.Ok()) return rpc_.reply(BeginReply(call.xid, AcceptStatus::GarbageArguments));
    replySuccess(call.xid, results);
  };
  DeviceLink* link = nullptr;
  switch (call.procedure) {
    case Vxi11::kCreateLink: {
      Vxi11::CreateLinkResp resp;
      resp.error = createLink(args, resp);
      return reply(resp);
    }
    case Vxi11::kDeviceWrite: {
      Vxi11::WriteParms parms;
      Vxi11::Read(args, parms);
      // usable() sets link only when it returns kNoError, so link is used only after that check.
      Vxi11::WriteResp resp{usable(parms.link, link), 0};
      if (args.Ok() && resp.error == Vxi11::kNoError) {
        std::string data(parms.data.begin(), parms.data.end());
        // END ends the program message as a line feed does.
        if ((parms.flags & Vxi11::kFlagEnd) != 0 && (data.empty() || data.back() != '\n')) data.push_back('\n');
        // The size reported counts the bytes the client sent, not an added line feed.
        resp.size = static_cast<std::uint32_t>(parms.data.size());
        reply(resp);
        // Keep the session alive even if it closes this connection while handling the data.
        const std::shared_ptr<ClientSession> scpi = link->scpi;
        return scpi->receive(data);
      }
      return reply(resp);
    }
    case Vxi11::kDeviceRead: {
      Vxi11::ReadParms parms;
      Vxi11::Read(args, parms);
      // Undecodable arguments reach reply(), which answers GARBAGE_ARGS; the empty ReadResp is not
      // sent.
      if (!args.Ok()) return reply(Vxi11::ReadResp{});
      return read(call, parms);
    }
    case Vxi11::kDeviceReadStb: {
      Vxi11::GenericParms parms;
      Vxi11::Read(args, parms);
      Vxi11::ReadStbResp resp{usable(parms.link, link), 0};
      // Computed with whether this link's output holds unread bytes.
      if (resp.error == Vxi11::kNoError) resp.stb = device_.instrument_.status().statusByte(!link->output.empty());
      return reply(resp);
    }
    case Vxi11::kDeviceClear: {
      Vxi11::GenericParms parms;
      Vxi11::Read(args, parms);
      Vxi11::DeviceError resp{usable(parms.link, link)};
      if (args.Ok() && resp.error == Vxi11::kNoError) {
        log("device clear");
        link->output.clear();
        // The link's unread output is dropped and a new SCPI session replaces the old one; the
        // service request check follows because the status byte no longer sees that output.
        openScpiSession(parms.link, *link);
        checkServiceRequest(*link);
      }
      return reply(resp);
    }
    // The supply has no trigger system; remote and local only switch its front panel.
    case Vxi11::kDeviceTrigger:
    case Vxi11::kDeviceRemote:
    case Vxi11::kDeviceLocal: {
      Vxi11::GenericParms parms;
      Vxi11::Read(args, parms);
      const Vxi11::DeviceError resp{usable(parms.link, link)};
      // Trigger goes through the same link and lock checks but changes nothing.
      if (args.Ok() && resp.error == Vxi11::kNoError && call.procedure != Vxi11::kDeviceTrigger) {
        const bool remote = call.procedure == Vxi11::kDeviceRemote;
        log(remote ? "remote" : "local");
        device_.instrument_.setRemote(remote);
      }
      return reply(resp);
    }
    case Vxi11::kDeviceLock: {
      Vxi11::LockParms parms;
      Vxi11::Read(args, parms);
      Vxi11::DeviceError resp{usable(parms.link, link)};
      // A wait is set up only when another holder has the lock, the client asked to wait with a
      // non-zero time-out, and the link exists; any other locked case answers kDeviceLocked at
      // once.
      if (args.Ok() && resp.error == Vxi11::kDeviceLocked && (parms.flags & Vxi11::kFlagWaitLock) != 0 &&
          parms.lockTimeout > 0 && find(parms.link)) {
        // The pending call is this lock call, with no read parameters.
        pending_ = Pending{call.xid, ++serial_, parms.link, std::nullopt};
        std::weak_ptr<Vxi11Connection> self = weak_from_this();
        const std::uint64_t serial = serial_;
        // The first callback tells the lock whether this wait is still wanted; the second clears
        // the pending call and answers it with no error.
        lock().wait(
            find(parms.link)->holder, DeviceLock::Kind::Exclusive, {},
            [self, serial] {
              const auto connection = self.lock();
              return connection && connection->waitsForLock(serial);
            },
            [self] {
              const auto connection = self.lock();
              const std::uint32_t xid = connection->pending_->xid;
              connection->pending_.reset();
              connection->replyError(xid, Vxi11::kNoError);
            });
        // With the forever time-out no timer is set, and the call waits until the lock comes or
        // the client's next call expires it.
        return waitUpTo(parms.lockTimeout);
      }
      // With no conflict, device_lock takes the exclusive lock at once.
      if (args.Ok() && resp.error == Vxi11::kNoError) lock().tryLock(link->holder, DeviceLock::Kind::Exclusive);
      return reply(resp);
    }
    case Vxi11::kDeviceUnlock: {
      // Unlock and destroy check only that the link is this connection's, not usable(), so a link
      // can unlock or go while another client holds the lock.
      const std::int32_t id = args.I32();
      Vxi11::DeviceError resp{find(id) ? Vxi11::kNoError : Vxi11::kInvalidLink};
      // Unlocking a link that holds no exclusive lock answers kNoLockHeld.
      if (resp.error == Vxi11::kNoError && !lock().holdsExclusive(find(id)->holder)) resp.error = Vxi11::kNoLockHeld;
      if (args.Ok() && resp.error == Vxi11::kNoError) release(id);
      return reply(resp);
    }
    case Vxi11::kDestroyLink: {
      const std::int32_t id = args.I32();
      Vxi11::DeviceError resp{find(id) ? Vxi11::kNoError : Vxi11::kInvalidLink};
      if (args.Ok() && resp.error == Vxi11::kNoError) {
        // The locks go before the link, because release() finds the holder through the link.
        release(id);
        links_.erase(id);
      }
      return reply(resp);
    }
    case Vxi11::kCreateInterruptChannel: {
      const std::int32_t error = createInterruptChannel(args);
      return reply(Vxi11::DeviceError{error});
    }
    case Vxi11::kDestroyInterruptChannel: {
      if (!interrupts_) return reply(Vxi11::DeviceError{Vxi11::kChannelNotEstablished});
      log("interrupt channel closed");
      interrupts_->close();
      interrupts_.reset();
      return reply(Vxi11::DeviceError{Vxi11::kNoError});
    }
    case Vxi11::kDeviceEnableSrq: {
      Vxi11::EnableSrqParms parms;
      Vxi11::Read(args, parms);
      const Vxi11::DeviceError resp{usable(parms.link, link)};
      if (args.Ok() && resp.error == Vxi11::kNoError) {
        link->srqHandle.reset();
        if (parms.enable) link->srqHandle.emplace(parms.handle.begin(), parms.handle.end());
        link->requesting = false;
        checkServiceRequest(*link);
      }
      return reply(resp);
    }
    case Vxi11::kDeviceDoCmd:
      return reply(Vxi11::DeviceError{Vxi11::kOperationNotSupported});
    default:
      return rpc_.reply(BeginReply(call.xid, AcceptStatus::ProcedureUnavailable));
  }
}

std::int32_t Vxi11Connection::createInterruptChannel(XdrReader& args) {
  Vxi11::RemoteFunc remote;
  Vxi11::Read(args, remote);
  if (!args.Ok()) return Vxi11::kParameterError;
  if (interrupts_) return Vxi11::kChannelAlreadyEstablished;
  // Only TCP callbacks to a non-zero 16-bit port are supported, and only when the device was given
  // a connector.
  if (remote.family != Vxi11::kFamilyTcp || remote.hostPort == 0 || remote.hostPort > 0xFFFF || !device_.connect_) {
    return Vxi11::kOperationNotSupported;
  }
  // The address's first byte is the highest: 0x0A000001 becomes 10.0.0.1.
  const std::uint32_t a = remote.hostAddress;
  const std::string host = std::to_string(a >> 24) + "." + std::to_string(a >> 16 & 0xFF) + "." +
                           std::to_string(a >> 8 & 0xFF) + "." + std::to_string(a & 0xFF);
  // The connector gives no link when it cannot connect, which answers kChannelNotEstablished.
  interrupts_ = device_.connect_(host, static_cast<std::uint16_t>(remote.hostPort));
  if (!interrupts_) return Vxi11::kChannelNotEstablished;
  log("interrupt channel to " + host + ":" + std::to_string(remote.hostPort));
  return Vxi11::kNoError;
}

std::int32_t Vxi11Connection::createLink(XdrReader& args, Vxi11::CreateLinkResp& resp) {
  Vxi11::CreateLinkParms parms;
  Vxi11::Read(args, parms);
  if (!args.Ok()) return Vxi11::kParameterError;
  if (!isDeviceName(parms.device)) return Vxi11::kDeviceNotAccessible;
  // Every link gets its own lock holder, with or without lockDevice, so its locks can be released
  // on their own.
  const DeviceLock::Holder holder = lock().newHolder();
  // With lockDevice the link is created only if the exclusive lock can be taken now; otherwise the
  // call fails at once with kDeviceLocked.
  if (parms.lockDevice && !lock().tryLock(holder, DeviceLock::Kind::Exclusive)) return Vxi11::kDeviceLocked;
  // Link ids come from the device, so they are unique across all connections.
  const std::int32_t id = device_.nextLink_++;
  links_[id].holder = holder;
  openScpiSession(id, links_[id]);
  log("link " + std::to_string(id) + " to " + parms.device);
  resp.link = id;
  resp.maxRecvSize = kMaxRecvSize;
  return Vxi11::kNoError;
}

// Builds the session's three callbacks: output appends to the link and may answer a waiting read,
// close closes this RPC connection, and the third empties the link's output and reports whether it
// held anything.
void Vxi11Connection::openScpiSession(std::int32_t id, DeviceLink& link) {
  std::weak_ptr<Vxi11Connection> self = weak_from_this();
  // Captures the connection weakly and the link by id, so output arriving after either is gone is
  // dropped.
  ClientLink scpiLink{[self, id](std::string_view bytes) {
                        const auto connection = self.lock();
                        DeviceLink* const link = connection ? connection->find(id) : nullptr;
                        if (!link) return;
                        link->output.append(bytes);
                        connection->checkServiceRequest(*link);
                        const auto& pending = connection->pending_;
                        // A read waiting on this link is answered from the new output at once,
                        // with the parameters the client gave.
                        if (pending && pending->read && pending->link == id) {
                          const std::uint32_t xid = pending->xid;
                          const Vxi11::ReadParms parms = *pending->read;
                          // Cleared before answering, so the read's timer later finds another
                          // serial or none and does nothing.
                          connection->pending_.reset();
                          connection->answerRead(xid, parms, *link);
                        }
                      },
                      [self] {
                        if (const auto connection = self.lock()) connection->rpc_.close();
                      },
                      // An answer waits in the link's output until device_read asks for it.
                      [self, id] {
                        const auto connection = self.lock();
                        DeviceLink* const link = connection ? connection->find(id) : nullptr;
                        if (!link || link->output.empty()) return false;
                        link->output.clear();
                        return true;
                      }};
  link.scpi = ClientSession::create(device_.instrument_, device_.timers_, std::move(scpiLink),
                                    name_ + " link " + std::to_string(id), device_.log_);
}

// Returns kInvalidLink for an unknown id and kDeviceLocked when another holder's lock forbids
// access; link is set only on success.
std::int32_t Vxi11Connection::usable(std::int32_t id, DeviceLink*& link) {
  DeviceLink* const found = find(id);
  if (!found) return Vxi11::kInvalidLink;
  // A lock held by another client is not waited for.
  if (!lock().mayAccess(found->holder)) return Vxi11::kDeviceLocked;
  link = found;
  return Vxi11::kNoError;
}

void Vxi11Connection::read(const CallHeader& call, const Vxi11::ReadParms& parms) {
  DeviceLink* link = nullptr;
  if (const std::int32_t error = usable(parms.link, link); error != Vxi11::kNoError) {
    return replyReadError(call.xid, error);
  }
  // Waiting output is answered at once; with none, a zero time-out fails at once with kIoTimeout,
  // and any other time-out makes the read the pending call.
  if (!link->output.empty()) return answerRead(call.xid, parms, *link);
  if (parms.ioTimeout == 0) return replyReadError(call.xid, Vxi11::kIoTimeout);
  pending_ = Pending{call.xid, ++serial_, parms.link, parms};
  waitUpTo(parms.ioTimeout);
}

void Vxi11Connection::waitUpTo(std::uint32_t timeoutMs) {
  if (timeoutMs == kForever) return;
  std::weak_ptr<Vxi11Connection> self = weak_from_this();
  const std::uint64_t serial = serial_;
  // The timer checks the serial, so it does nothing if this wait was answered or replaced by a
  // later call before it fires.
  device_.timers_.at(device_.timers_.now() + std::chrono::milliseconds(timeoutMs), [self, serial] {
    const auto connection = self.lock();
    if (connection && connection->pending_ && connection->pending_->serial == serial) connection->expirePending();
  });
}

// The pending call is cleared before its reply: a read gets kIoTimeout, a lock wait kDeviceLocked.
void Vxi11Connection::expirePending() {
  if (!pending_) return;
  const Pending pending = *pending_;
  pending_.reset();
  if (pending.read) return replyReadError(pending.xid, Vxi11::kIoTimeout);
  replyError(pending.xid, Vxi11::kDeviceLocked);
}

void Vxi11Connection::answerRead(std::uint32_t xid, const Vxi11::ReadParms& parms, DeviceLink& link) {
  // A request size of 0 counts as 1. Output "ABC\nDEF" with requestSize 100 and term char '\n':
  // count is min(100, 7) = 7, the '\n' at 3 cuts it to 4, so "ABC\n" goes with TERMCHR and END and
  // "DEF" stays.
  std::size_t count = std::min<std::size_t>(std::max<std::uint32_t>(parms.requestSize, 1), link.output.size());
  std::int32_t reason = 0;
  if ((parms.flags & Vxi11::kFlagTermCharSet) != 0) {
    const std::size_t at = link.output.find(static_cast<char>(parms.termChar));
    if (at < count) {
      count = at + 1;
      reason |= Vxi11::kReasonTermChar;
    }
  }
  // Every response message ends in a line feed, sent with END.
  if (link.output[count - 1] == '\n') reason |= Vxi11::kReasonEnd;
  // REQCNT is set only when the count equals the request exactly; a request of 0, read as 1, never
  // sets it.
  if (count == parms.requestSize) reason |= Vxi11::kReasonRequestCount;
  replySuccess(xid, Vxi11::ReadResp{Vxi11::kNoError, reason,
                                    {reinterpret_cast<const std::uint8_t*>(link.output.data()), count}});
  link.output.erase(0, count);
  // The status byte depends on whether output remains, so service requests are checked again after
  // the read.
  checkServiceRequest(link);
}

Vxi11Device::Vxi11Device(Instrument& instrument, TimerQueue& timers, LogFunction log, Connector connect)
    : instrument_(instrument), timers_(timers), log_(std::move(log)), connect_(std::move(connect)) {
  // The listener holds the device weakly through self_, so once the device is gone the listener
  // does nothing.
  instrument_.addStatusListener([self = std::weak_ptr<Vxi11Device*>(self_)] {
    if (const auto device = self.lock()) (*device)->checkServiceRequests();
  });
}

std::shared_ptr<StreamSession> Vxi11Device::connect(ClientLink link, std::string name) {
  if (log_) log_(name + " connected (VXI-11)");
  auto connection = std::make_shared<Vxi11Connection>(*this, std::move(link), std::move(name));
  // Expired connections are pruned on each new connection, so the list holds no more than the live
  // ones plus the new one.
  std::erase_if(connections_, [](const auto& c) { return c.expired(); });
  connections_.push_back(connection);
  return connection;
}

void Vxi11Device::checkServiceRequests() {
  for (const auto& weak : connections_) {
    if (const auto connection = weak.lock()) connection->checkServiceRequests();
  }
}

Vxi11Service::Vxi11Service(TcpServer& server, Instrument& instrument, TimerQueue& timers, LogFunction log)
    : device_(instrument, timers, std::move(log), [&server](const std::string& host, std::uint16_t port) {
        // Interrupt channels are outgoing connections whose incoming bytes go to an IgnoredInput
        // session.
        return server.connect(host, port, [](ClientLink, std::string) { return std::make_shared<IgnoredInput>(); });
      }) {
  // Port 0 lets the system choose the core channel's port; the port mapper tells clients which
  // one.
  corePort_ = server.addListener(0, [this](ClientLink link, std::string name) {
    return device_.connect(std::move(link), std::move(name));
  });
  const PortMapping core{Vxi11::kCoreProgram, Vxi11::kVersion, kProtocolTcp, corePort_};
  // First choice is serving the port mapper here on port 111; if that bind fails, the core channel
  // is registered with a port mapper already there, and if that fails too the error names the bind
  // failure.
  try {
    server.addListener(kPortmapPort, [this](ClientLink link, std::string) { return portmapper_.connect(std::move(link)); });
    portmapper_.set(core);
  } catch (const std::system_error& bindError) {
    try {
      registration_ = std::make_unique<PortmapRegistration>(core);
    } catch (const std::runtime_error&) {
      throw std::runtime_error("cannot serve VXI-11: port 111 cannot be bound (" + bindError.code().message() +
                               ") and no port mapper there registered the core channel (binding it needs root; "
                               "another simulator serving VXI-11 keeps it)");
    }
  }
}

}  // namespace dcsim
