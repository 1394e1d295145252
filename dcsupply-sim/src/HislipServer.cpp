#include "HislipServer.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>

#include "Hislip.h"

namespace dcsim {

namespace Hislip = RuDad::Hislip;
using Hislip::Message;
using Hislip::MessageType;

namespace {

constexpr std::array<char, 2> kVendorId{'P', 'A'};
constexpr std::string_view kSubAddressPrefix = "hislip";

std::string_view textOf(const Hislip::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void send(const ClientLink& link, const Hislip::Bytes& message) { link.write(textOf(message)); }

// The Error a message of a type this channel does not take gets.
Hislip::ErrorCode unexpected(const Message& message) {
  return message.header.type >= 128 ? Hislip::ErrorCode::UnrecognizedVendorMessage
                                    : Hislip::ErrorCode::UnrecognizedMessageType;
}

}  // namespace

// One HiSLIP session: its two connections, its SCPI session, and the message ids
// its replies carry. Each reply carries the id of the Data or DataEND message
// whose line produced it, so that a client can tell a late reply from the one it waits for.
class HislipSession : public std::enable_shared_from_this<HislipSession> {
 public:
  HislipSession(HislipServer& server, std::uint16_t id, ClientLink syncLink, std::string name)
      : server_(server), id_(id), syncLink_(std::move(syncLink)), name_(std::move(name)),
        holder_(lock().newHolder()) {}
  ~HislipSession() { lock().releaseAll(holder_); }

  std::uint16_t id() const { return id_; }
  bool hasAsync() const { return asyncLink_.has_value(); }
  void attachAsync(ClientLink link) { asyncLink_ = std::move(link); }
  void start() { openScpiSession(); }

  void onSync(const Message& message);
  void onAsync(const Message& message);
  // Sends a service request when a bit that "*SRE" enables has just become true for this session.
  void checkServiceRequest() {
    const std::uint8_t status = statusByte();
    const bool requesting = (status & server_.instrument_.status().serviceEnable()) != 0;
    if (requesting && !requesting_ && asyncLink_ && !closed_) {
      send(*asyncLink_, Hislip::Build(MessageType::AsyncServiceRequest, status, 0));
    }
    requesting_ = requesting;
  }
  // Ends the session: both connections close.
  void close();

 private:
  DeviceLock& lock() { return server_.instrument_.deviceLock(); }
  void log(const std::string& text) const { server_.log(name_ + " " + text); }
  std::uint8_t statusByte() {
    return server_.instrument_.status().statusByte(responseUndelivered_ || !output_.empty());
  }
  void openScpiSession();
  void take(const Message& message);
  void runHeld();
  void reply(std::string_view bytes);
  std::uint32_t idOfLine(std::size_t line);
  void lockRequest(const Message& message);
  void lockRelease();
  void answerLock(Hislip::LockResult result) {
    send(*asyncLink_, Hislip::Build(MessageType::AsyncLockResponse, static_cast<std::uint8_t>(result), 0));
  }
  void remoteLocal(std::uint8_t request);

  HislipServer& server_;
  std::uint16_t id_;
  ClientLink syncLink_;
  std::optional<ClientLink> asyncLink_;
  std::string name_;
  DeviceLock::Holder holder_;
  std::shared_ptr<ClientSession> scpi_;
  // The largest payload the client takes; unlimited until it says.
  std::uint64_t clientMaxPayload_ = UINT64_MAX;
  // The id of the message that brought each line the SCPI session has not yet begun; the first is line firstLine_.
  std::deque<std::uint32_t> lineIds_;
  std::size_t firstLine_ = 0;
  // The reply being sent and the id it carries.
  std::string output_;
  std::optional<std::uint32_t> replyId_;
  // A whole reply has gone out and the client has not yet said it reached its application.
  bool responseUndelivered_ = false;
  bool requesting_ = false;  // a bit "*SRE" enables is true
  // Between AsyncDeviceClear and DeviceClearComplete: data is dropped.
  bool clearing_ = false;
  // Data that waits while another client holds the lock.
  std::deque<Message> held_;
  // The lock request waiting, if any.
  std::uint64_t lockWait_ = 0;
  std::uint64_t lockSerial_ = 0;
  bool closed_ = false;
};

void HislipSession::openScpiSession() {
  std::weak_ptr<HislipSession> self = weak_from_this();
  ClientLink link{[self](std::string_view bytes) {
                    if (const auto session = self.lock()) session->reply(bytes);
                  },
                  [self] {
                    if (const auto session = self.lock()) session->close();
                  }};
  scpi_ = ClientSession::create(server_.instrument_, server_.timers_, std::move(link), name_, server_.log_);
  lineIds_.clear();
  firstLine_ = 0;
  output_.clear();
  replyId_.reset();
}

void HislipSession::close() {
  if (closed_) return;
  closed_ = true;
  lock().releaseAll(holder_);
  held_.clear();
  lockWait_ = 0;
  syncLink_.close();
  if (asyncLink_) asyncLink_->close();
}

void HislipSession::onSync(const Message& message) {
  // The other connection may have ended the session while this one still had input.
  if (closed_) return;
  const Hislip::Header& header = message.header;
  if (header.Is(MessageType::Data) || header.Is(MessageType::DataEnd) || header.Is(MessageType::Trigger)) {
    if (!asyncLink_) {
      send(syncLink_, Hislip::ErrorMessage(Hislip::FatalCode::ChannelsNotEstablished));
      return close();
    }
    if ((header.control & Hislip::kRmtDelivered) != 0) responseUndelivered_ = false;
    if (clearing_) return;
    if (!held_.empty() || !lock().mayAccess(holder_)) {
      held_.push_back(message);
      if (held_.size() == 1) {
        std::weak_ptr<HislipSession> self = weak_from_this();
        lock().waitForAccess(
            holder_, [self] { return self.lock() && !self.lock()->held_.empty(); },
            [self] { self.lock()->runHeld(); });
      }
      return;
    }
    return take(message);
  }
  if (header.Is(MessageType::DeviceClearComplete)) {
    // Synchronized mode is the only one served, whatever the client prefers.
    clearing_ = false;
    log("device clear complete");
    return send(syncLink_, Hislip::Build(MessageType::DeviceClearAcknowledge, 0, 0));
  }
  if (header.Is(MessageType::Error) || header.Is(MessageType::FatalError)) {
    log("client " + std::string(header.Is(MessageType::Error) ? "error: " : "fatal error: ") +
        std::string(textOf(message.payload)));
    if (header.Is(MessageType::FatalError)) close();
    return;
  }
  if (header.Is(MessageType::Initialize)) {
    send(syncLink_, Hislip::ErrorMessage(Hislip::FatalCode::InvalidInitialization));
    return close();
  }
  send(syncLink_, Hislip::ErrorMessage(unexpected(message)));
}

void HislipSession::take(const Message& message) {
  const std::uint32_t id = message.header.parameter;
  if (message.header.Is(MessageType::Trigger)) {
    log("trigger");
    return;
  }
  std::string data(textOf(message.payload));
  // END ends the program message as a line feed does.
  if (message.header.Is(MessageType::DataEnd) && (data.empty() || data.back() != '\n')) data.push_back('\n');
  for (char c : data) {
    if (c == '\n') lineIds_.push_back(id);
  }
  // Keep the SCPI session alive even if it ends this session while handling the data.
  const std::shared_ptr<ClientSession> scpi = scpi_;
  scpi->receive(data);
}

void HislipSession::runHeld() {
  while (!held_.empty() && !closed_ && lock().mayAccess(holder_)) {
    const Message message = std::move(held_.front());
    held_.pop_front();
    take(message);
  }
  if (!held_.empty() && !closed_) {
    std::weak_ptr<HislipSession> self = weak_from_this();
    lock().waitForAccess(
        holder_, [self] { return self.lock() && !self.lock()->held_.empty(); }, [self] { self.lock()->runHeld(); });
  }
}

std::uint32_t HislipSession::idOfLine(std::size_t line) {
  while (firstLine_ < line && !lineIds_.empty()) {
    lineIds_.pop_front();
    ++firstLine_;
  }
  return firstLine_ == line && !lineIds_.empty() ? lineIds_.front() : Hislip::kAnyMessageId;
}

// The SCPI session writes a reply whole or in pieces, the last ending in a line
// feed: it goes out in Data messages no larger than the client takes, the last a DataEND.
void HislipSession::reply(std::string_view bytes) {
  if (clearing_ || closed_) return;
  if (!replyId_) replyId_ = idOfLine(scpi_->messagesStarted() - 1);
  output_.append(bytes);
  const std::size_t largest = static_cast<std::size_t>(std::min<std::uint64_t>(clientMaxPayload_, SIZE_MAX));
  std::size_t sent = 0;
  while (output_.size() - sent > largest) {
    send(syncLink_, Hislip::Build(MessageType::Data, 0, *replyId_, std::string_view(output_).substr(sent, largest)));
    sent += largest;
  }
  output_.erase(0, sent);
  if (!output_.empty() && output_.back() == '\n') {
    send(syncLink_, Hislip::Build(MessageType::DataEnd, 0, *replyId_, output_));
    output_.clear();
    replyId_.reset();
    responseUndelivered_ = true;
  }
}

void HislipSession::onAsync(const Message& message) {
  if (closed_) return;
  const Hislip::Header& header = message.header;
  switch (static_cast<MessageType>(header.type)) {
    case MessageType::AsyncLock:
      if (header.control == Hislip::kLockRequest) return lockRequest(message);
      if (header.control == Hislip::kLockRelease) return lockRelease();
      return send(*asyncLink_, Hislip::ErrorMessage(Hislip::ErrorCode::UnrecognizedControlCode));
    case MessageType::AsyncLockInfo:
      return send(*asyncLink_, Hislip::Build(MessageType::AsyncLockInfoResponse, lock().exclusiveHeld() ? 1 : 0,
                                             static_cast<std::uint32_t>(lock().holderCount())));
    case MessageType::AsyncRemoteLocalControl:
      if (header.control > 6) return send(*asyncLink_, Hislip::ErrorMessage(Hislip::ErrorCode::UnrecognizedControlCode));
      remoteLocal(header.control);
      return send(*asyncLink_, Hislip::Build(MessageType::AsyncRemoteLocalResponse, 0, 0));
    case MessageType::AsyncMaximumMessageSize: {
      std::uint64_t size = 0;
      if (!Hislip::ReadSize(message.payload, size) || size <= Hislip::kHeaderSize) {
        return send(*asyncLink_, Hislip::ErrorMessage(Hislip::ErrorCode::Unidentified));
      }
      clientMaxPayload_ = size - Hislip::kHeaderSize;
      return send(*asyncLink_, Hislip::Build(MessageType::AsyncMaximumMessageSizeResponse, 0, 0,
                                             Hislip::SizePayload(HislipServer::kMaxMessageSize)));
    }
    case MessageType::AsyncDeviceClear:
      log("device clear");
      clearing_ = true;
      held_.clear();
      responseUndelivered_ = false;
      openScpiSession();
      return send(*asyncLink_, Hislip::Build(MessageType::AsyncDeviceClearAcknowledge, 0, 0));
    case MessageType::AsyncStatusQuery:
      if ((header.control & Hislip::kRmtDelivered) != 0) responseUndelivered_ = false;
      return send(*asyncLink_, Hislip::Build(MessageType::AsyncStatusResponse, statusByte(), 0));
    case MessageType::Error:
      log("client error: " + std::string(textOf(message.payload)));
      return;
    case MessageType::FatalError:
      log("client fatal error: " + std::string(textOf(message.payload)));
      return close();
    case MessageType::AsyncInitialize:
      send(*asyncLink_, Hislip::ErrorMessage(Hislip::FatalCode::InvalidInitialization));
      return close();
    default:
      return send(*asyncLink_, Hislip::ErrorMessage(unexpected(message)));
  }
}

// An empty lock string asks for the exclusive lock, any other for the shared lock
// under that key; the parameter is how long the client waits for it, in milliseconds.
void HislipSession::lockRequest(const Message& message) {
  const std::string key(textOf(message.payload));
  const DeviceLock::Kind kind = key.empty() ? DeviceLock::Kind::Exclusive : DeviceLock::Kind::Shared;
  lockWait_ = 0;
  if (lock().tryLock(holder_, kind, key)) return answerLock(Hislip::LockResult::Success);
  if (message.header.parameter == 0) return answerLock(Hislip::LockResult::Failure);
  const std::uint64_t serial = lockWait_ = ++lockSerial_;
  std::weak_ptr<HislipSession> self = weak_from_this();
  const auto waiting = [self, serial] {
    const auto session = self.lock();
    return session && session->lockWait_ == serial;
  };
  lock().wait(holder_, kind, key, waiting, [self] {
    const auto session = self.lock();
    session->lockWait_ = 0;
    session->answerLock(Hislip::LockResult::Success);
  });
  server_.timers_.after(std::chrono::milliseconds(message.header.parameter), [self, waiting] {
    if (!waiting()) return;
    const auto session = self.lock();
    session->lockWait_ = 0;
    session->answerLock(Hislip::LockResult::Failure);
  });
}

void HislipSession::lockRelease() {
  const std::optional<DeviceLock::Kind> released = lock().release(holder_);
  answerLock(!released                                   ? Hislip::LockResult::Error
             : *released == DeviceLock::Kind::Exclusive ? Hislip::LockResult::Success
                                                        : Hislip::LockResult::SuccessShared);
}

// The control codes are VISA's viGpibControlREN modes: 3 and 5 put the device in
// remote, 0, 2 and 6 in local; 1 and 4 only enable remote.
void HislipSession::remoteLocal(std::uint8_t request) {
  if (request == 3 || request == 5) {
    log("remote");
    server_.instrument_.setRemote(true);
  } else if (request == 0 || request == 2 || request == 6) {
    log("local");
    server_.instrument_.setRemote(false);
  }
}

// One TCP connection until its first message says which channel of which session it is.
class HislipConnection : public StreamSession {
 public:
  HislipConnection(HislipServer& server, ClientLink link, std::string name)
      : server_(server), link_(std::move(link)), name_(std::move(name)),
        reader_(HislipServer::kMaxMessageSize - Hislip::kHeaderSize) {}
  ~HislipConnection() override {
    if (session_) session_->close();
  }

  void receive(std::string_view bytes) override {
    if (closed_) return;
    reader_.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    Message message;
    for (;;) {
      switch (reader_.Next(message)) {
        case Hislip::MessageReader::Result::NeedMore:
          return;
        case Hislip::MessageReader::Result::BadPrologue:
          return fail(Hislip::FatalCode::PoorlyFormedHeader);
        case Hislip::MessageReader::Result::TooLarge:
          send(link_, Hislip::ErrorMessage(Hislip::ErrorCode::MessageTooLarge));
          break;
        case Hislip::MessageReader::Result::Message:
          // Keep the session while it may end itself handling the message.
          if (const std::shared_ptr<HislipSession> session = session_) {
            async_ ? session->onAsync(message) : session->onSync(message);
          } else {
            initialize(message);
          }
          if (closed_) return;
          break;
      }
    }
  }

 private:
  void fail(Hislip::FatalCode code) {
    send(link_, Hislip::ErrorMessage(code));
    closed_ = true;
    if (session_) session_->close();
    link_.close();
  }

  void initialize(const Message& message) {
    const Hislip::Header& header = message.header;
    if (header.Is(MessageType::Initialize)) {
      const std::string_view subAddress = textOf(message.payload);
      if (!subAddress.empty() && !subAddress.starts_with(kSubAddressPrefix)) {
        return fail(Hislip::FatalCode::InvalidInitialization);
      }
      session_ = server_.open(link_, name_);
      const std::uint16_t version = Hislip::CommonVersion(Hislip::VersionOf(header.parameter), Hislip::kVersion10);
      server_.log(name_ + " HiSLIP session " + std::to_string(session_->id()) + " to " +
                  std::string(subAddress.empty() ? "hislip0" : subAddress));
      return send(link_, Hislip::Build(MessageType::InitializeResponse, 0,
                                       Hislip::InitializeResponseParameter(version, session_->id())));
    }
    if (header.Is(MessageType::AsyncInitialize)) {
      const std::shared_ptr<HislipSession> session = server_.find(Hislip::SessionIdOf(header.parameter));
      if (!session || session->hasAsync()) return fail(Hislip::FatalCode::InvalidInitialization);
      session_ = session;
      async_ = true;
      session->attachAsync(link_);
      return send(link_, Hislip::Build(MessageType::AsyncInitializeResponse, 0,
                                       Hislip::InitializeParameter(0, kVendorId)));
    }
    fail(Hislip::FatalCode::InvalidInitialization);
  }

  HislipServer& server_;
  ClientLink link_;
  std::string name_;
  Hislip::MessageReader reader_;
  std::shared_ptr<HislipSession> session_;
  bool async_ = false;
  bool closed_ = false;
};

HislipServer::HislipServer(Instrument& instrument, TimerQueue& timers, LogFunction log)
    : instrument_(instrument), timers_(timers), log_(std::move(log)) {
  instrument_.addStatusListener([self = std::weak_ptr<HislipServer*>(self_)] {
    if (const auto server = self.lock()) (*server)->checkServiceRequests();
  });
}

std::shared_ptr<StreamSession> HislipServer::connect(ClientLink link, std::string name) {
  log(name + " connected (HiSLIP)");
  return std::make_shared<HislipConnection>(*this, std::move(link), std::move(name));
}

std::shared_ptr<HislipSession> HislipServer::open(ClientLink syncLink, const std::string& name) {
  // Session ids are 16 bits: one still in use is skipped.
  while (find(nextSessionId_)) ++nextSessionId_;
  const std::uint16_t id = nextSessionId_++;
  auto session = std::make_shared<HislipSession>(*this, id, std::move(syncLink), name);
  session->start();
  std::erase_if(sessions_, [](const auto& entry) { return entry.second.expired(); });
  sessions_[id] = session;
  return session;
}

std::shared_ptr<HislipSession> HislipServer::find(std::uint16_t sessionId) const {
  const auto found = sessions_.find(sessionId);
  return found == sessions_.end() ? nullptr : found->second.lock();
}

void HislipServer::checkServiceRequests() {
  for (const auto& [id, weak] : sessions_) {
    if (const auto session = weak.lock()) session->checkServiceRequest();
  }
}

}  // namespace dcsim
