#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FaultInjector.h"
#include "Instrument.h"
#include "ScpiParser.h"
#include "StreamSession.h"
#include "TimerQueue.h"

namespace dcsim {

// How a session reaches its client: the transport behind it is not its business.
struct ClientLink {
  std::function<void(std::string_view)> write;
  std::function<void()> close;
  // Set by a listener whose answers wait in the device until the client asks for them (VXI-11,
  // USBTMC, HiSLIP): drops what the client has not read of its answers and says whether there
  // was anything. The session then meets each new message as IEEE 488.2 has it, discarding an
  // unread answer with -410 "Query INTERRUPTED". Left empty over a raw socket, where an answer
  // has left the device once written.
  std::function<bool()> dropUnreadAnswer = {};
};

using LogFunction = std::function<void(const std::string&)>;

// One client connection: its input buffer, the program message being executed and its output.
// Messages run one after the other; a message that waits for pending operations, or whose reply
// is delayed, holds back this client only.
class ClientSession : public StreamSession, public std::enable_shared_from_this<ClientSession> {
 public:
  // A longer line is discarded whole, up to and including its line feed, with one -223.
  static constexpr std::size_t kMaxMessageBytes = 1 << 20;

  static std::shared_ptr<ClientSession> create(Instrument& instrument, TimerQueue& timers, ClientLink link,
                                               std::string name, LogFunction log = {});

  void receive(std::string_view bytes) override;
  bool closed() const { return closed_; }
  // How many program messages (lines) it has begun to execute; a reply belongs to the last.
  std::size_t messagesStarted() const { return messagesStarted_; }

 private:
  ClientSession(Instrument& instrument, TimerQueue& timers, ClientLink link, std::string name, LogFunction log);

  void takeLines(std::string_view bytes);
  void processInput();
  void runUnits();
  void sendReply();
  void writeNextPiece();
  void finishMessage();
  void close();
  void log(std::string_view direction, std::string_view text) const;
  // Runs `step` at `when` unless the session is gone by then.
  void resumeAt(TimePoint when, void (ClientSession::*step)());

  Instrument& instrument_;
  TimerQueue& timers_;
  ClientLink link_;
  std::string name_;
  LogFunction log_;
  std::deque<std::optional<std::string>> lines_;  // received lines; nullopt for an over-long one
  std::string partial_;                            // the line still arriving
  bool discarding_ = false;                        // the line still arriving is over-long
  std::deque<ProgramUnit> units_;
  std::vector<std::string> replies_;
  std::string pendingReply_;  // the response message on its way out
  ReplyPlan pendingPlan_;
  std::size_t pendingOffset_ = 0;
  bool busy_ = false;
  bool processing_ = false;
  bool closed_ = false;
  std::size_t messagesStarted_ = 0;
};

}  // namespace dcsim
