#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

namespace dcsim {

// How one reply goes out, as decided by the armed faults.
struct ReplyPlan {
  std::chrono::milliseconds delay{0};
  bool garbage = false;      // replace the reply by a line that is no valid response
  bool cut = false;          // send the first half only, then close the connection
  std::size_t segmentBytes = 0;  // when non-zero, send the reply in pieces of this size
};

// Faults armed on the instrument as a whole, whichever client armed them. Counts run over the
// messages received and the replies sent on all connections.
class FaultInjector {
 public:
  // Every reply waits `delay`; with a count, only that many replies do.
  void setReplyDelay(std::chrono::milliseconds delay, std::optional<long> count = std::nullopt);
  // The command whose query form gets no reply (an id the instrument hands out), or none.
  void setSilenced(std::optional<std::size_t> command) { silenced_ = command; }
  // After `messages` more messages the connection that receives the next one is closed.
  void dropAfter(long messages) { dropCountdown_ = messages + 1; }
  // The `nth` reply from now is cut short / replaced by garbage.
  void cutReply(long nth) { cutCountdown_ = nth; }
  void garbleReply(long nth) { garbageCountdown_ = nth; }
  void splitReplies(std::size_t segmentBytes) { segmentBytes_ = segmentBytes; }
  void clear();

  // Counts one received message; true when its connection is to be dropped instead.
  bool dropOnMessage() { return countDown(dropCountdown_); }
  bool silences(std::size_t command) const { return silenced_ == command; }
  // Counts one reply and says how to send it.
  ReplyPlan planReply();

 private:
  // Counts down an armed one-shot fault; true on the call that reaches it.
  static bool countDown(std::optional<long>& countdown);

  std::chrono::milliseconds delay_{0};
  std::optional<long> delayedReplies_;
  std::optional<std::size_t> silenced_;
  std::optional<long> dropCountdown_;
  std::optional<long> cutCountdown_;
  std::optional<long> garbageCountdown_;
  std::size_t segmentBytes_ = 0;
};

}  // namespace dcsim
