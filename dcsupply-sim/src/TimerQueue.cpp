/*
 * Runs every timer due by the time read at the start, earliest first; each is erased before it
 * runs, so timers its work adds that are due by then run in the same call.
 */
#include "TimerQueue.h"

namespace dcsim {

std::optional<TimePoint> TimerQueue::nextDue() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first;
}

void TimerQueue::runDue() {
  const TimePoint now = now_();
  while (!timers_.empty() && timers_.begin()->first <= now) {
    std::function<void()> work = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    work();
  }
}

}  // namespace dcsim
