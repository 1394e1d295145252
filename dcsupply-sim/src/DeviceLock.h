#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace dcsim {

// The instrument's lock, one for every port that offers locking (VXI-11 links, HiSLIP
// sessions): one holder's exclusive lock, and shared locks among the holders that
// give the same key. A holder outside them may not use the device meanwhile.
class DeviceLock {
 public:
  using Holder = std::uint64_t;
  enum class Kind { Exclusive, Shared };

  // A holder id no one else has.
  Holder newHolder() { return nextHolder_++; }

  // Takes the lock now if it can. An exclusive lock is free when no other holder has
  // it and any shared lock is the holder's own; a shared one when no other holder has
  // the exclusive lock and the key is the shared lock's (or no one shares it).
  bool tryLock(Holder holder, Kind kind, const std::string& key = {});
  // Queues a holder for the lock: `granted` runs once it has it, unless
  // `stillWaiting` says the holder gave up first (its time-out is its own business).
  void wait(Holder holder, Kind kind, std::string key, std::function<bool()> stillWaiting,
            std::function<void()> granted);
  // Runs `resume` once `holder` may use the device, unless `stillWaiting` says otherwise.
  void waitForAccess(Holder holder, std::function<bool()> stillWaiting, std::function<void()> resume);
  // Drops the holder's exclusive lock if it has one, else its shared one; which, if any.
  std::optional<Kind> release(Holder holder);
  void releaseAll(Holder holder);

  bool mayAccess(Holder holder) const;
  bool holdsExclusive(Holder holder) const { return exclusive_ == holder; }
  bool exclusiveHeld() const { return exclusive_.has_value(); }
  // How many holders have a lock of either kind.
  std::size_t holderCount() const;

 private:
  struct Waiter {
    Holder holder;
    std::optional<Kind> kind;  // none: waits for access only
    std::string key;
    std::function<bool()> stillWaiting;
    std::function<void()> granted;
  };
  bool canGrant(const Waiter& waiter) const;
  // Serves the waiters that can go now, in the order they came.
  void handOver();

  Holder nextHolder_ = 1;
  std::optional<Holder> exclusive_;
  std::set<Holder> shared_;
  std::string sharedKey_;
  std::deque<Waiter> waiters_;
};

}  // namespace dcsim
