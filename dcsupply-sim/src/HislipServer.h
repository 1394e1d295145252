#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "ClientSession.h"
#include "Instrument.h"
#include "StreamSession.h"
#include "TimerQueue.h"

namespace dcsim {

class HislipSession;

// The instrument as a HiSLIP server ("hislip0"; IVI-6.1 version 1.0, synchronized
// mode). A session is two TCP connections: the first message on each says which
// (Initialize for the synchronous one, AsyncInitialize with the session id for
// the asynchronous one). Each session is a SCPI client session of its own, as a
// socket connection is; its status byte goes out through AsyncStatusQuery, its
// device clear empties its input and output, its locks are the instrument's
// (shared with VXI-11), and a service request goes out on its asynchronous
// connection when a bit that "*SRE" enables becomes true. Malformed input is
// answered with Error (the message is dropped) or FatalError (both connections close).
class HislipServer {
 public:
  // The largest message a client may send, header included.
  static constexpr std::uint64_t kMaxMessageSize = 1 << 20;

  HislipServer(Instrument& instrument, TimerQueue& timers, LogFunction log = {});
  HislipServer(const HislipServer&) = delete;
  HislipServer& operator=(const HislipServer&) = delete;

  // A session for one TCP connection.
  std::shared_ptr<StreamSession> connect(ClientLink link, std::string name);

 private:
  friend class HislipConnection;
  friend class HislipSession;
  std::shared_ptr<HislipSession> open(ClientLink syncLink, const std::string& name);
  std::shared_ptr<HislipSession> find(std::uint16_t sessionId) const;
  void checkServiceRequests();
  void log(const std::string& text) const {
    if (log_) log_(text);
  }

  Instrument& instrument_;
  TimerQueue& timers_;
  LogFunction log_;
  std::uint16_t nextSessionId_ = 1;
  std::map<std::uint16_t, std::weak_ptr<HislipSession>> sessions_;
  // Lets the instrument's status hook outlive the server harmlessly.
  std::shared_ptr<HislipServer*> self_ = std::make_shared<HislipServer*>(this);
};

}  // namespace dcsim
