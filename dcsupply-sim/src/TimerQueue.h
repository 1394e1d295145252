#pragma once

#include <functional>
#include <map>
#include <optional>

#include "SupplyModel.h"

namespace dcsim {

// Deferred work of the instrument (slew ends, reply delays, reply pieces). The transport runs
// the due timers; tests drive it with a clock of their own.
class TimerQueue {
 public:
  using NowFunction = std::function<TimePoint()>;

  explicit TimerQueue(NowFunction now = [] { return Clock::now(); }) : now_(std::move(now)) {}

  TimePoint now() const { return now_(); }
  void at(TimePoint when, std::function<void()> work) { timers_.emplace(when, std::move(work)); }
  void after(std::chrono::milliseconds delay, std::function<void()> work) { at(now() + delay, std::move(work)); }
  std::optional<TimePoint> nextDue() const;
  // Runs every timer due by now(), in time order, including timers they add that are due too.
  void runDue();

 private:
  NowFunction now_;
  std::multimap<TimePoint, std::function<void()>> timers_;
};

}  // namespace dcsim
