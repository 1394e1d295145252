/*
 * Turns the armed faults into a plan for each reply; each one-shot count drops by one per call and
 * fires once, disarming itself.
 */
#include "FaultInjector.h"

namespace dcsim {

void FaultInjector::setReplyDelay(std::chrono::milliseconds delay, std::optional<long> count) {
  delay_ = delay;
  delayedReplies_ = count;
}

void FaultInjector::clear() { *this = FaultInjector{}; }

bool FaultInjector::countDown(std::optional<long>& countdown) {
  if (!countdown) return false;
  // With nth 3, the calls leave 2, 1 and then 0, so the third call fires.
  if (--*countdown > 0) return false;
  countdown.reset();
  return true;
}

ReplyPlan FaultInjector::planReply() {
  ReplyPlan plan;
  if (delay_.count() > 0 && (!delayedReplies_ || *delayedReplies_ > 0)) {
    plan.delay = delay_;
    if (delayedReplies_) --*delayedReplies_;
  }
  plan.cut = countDown(cutCountdown_);
  plan.garbage = countDown(garbageCountdown_);
  plan.segmentBytes = segmentBytes_;
  return plan;
}

}  // namespace dcsim
