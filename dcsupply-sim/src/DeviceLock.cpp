/*
 * Keeps at most one exclusive holder, a set of shared holders under one key, and a first-come
 * queue of callers waiting for a lock or for access. Each release that drops a lock runs handOver,
 * which grants the waiters that now fit and discards those whose stillWaiting reports false.
 */
#include "DeviceLock.h"

namespace dcsim {

bool DeviceLock::tryLock(Holder holder, Kind kind, const std::string& key) {
  // Another holder's exclusive lock blocks every request; the holder's own exclusive lock does
  // not.
  if (exclusive_ && *exclusive_ != holder) return false;
  if (kind == Kind::Exclusive) {
    // An exclusive lock may be taken over the holder's own shared lock, but not while anyone else
    // shares.
    if (!shared_.empty() && !shared_.contains(holder)) return false;
    exclusive_ = holder;
    return true;
  }
  // The first sharer sets the key; with "a" shared, a request under "b" fails.
  if (!shared_.empty() && key != sharedKey_) return false;
  sharedKey_ = key;
  shared_.insert(holder);
  return true;
}

void DeviceLock::wait(Holder holder, Kind kind, std::string key, std::function<bool()> stillWaiting,
                      std::function<void()> granted) {
  waiters_.push_back({holder, kind, std::move(key), std::move(stillWaiting), std::move(granted)});
}

void DeviceLock::waitForAccess(Holder holder, std::function<bool()> stillWaiting, std::function<void()> resume) {
  waiters_.push_back({holder, std::nullopt, {}, std::move(stillWaiting), std::move(resume)});
}

std::optional<DeviceLock::Kind> DeviceLock::release(Holder holder) {
  std::optional<Kind> released;
  if (exclusive_ == holder) {
    exclusive_.reset();
    released = Kind::Exclusive;
  } else if (shared_.erase(holder) > 0) {
    released = Kind::Shared;
  }
  if (released) handOver();
  return released;
}

void DeviceLock::releaseAll(Holder holder) {
  // Each call drops one kind, the exclusive one first, so this loops until nothing is left to
  // drop.
  while (release(holder)) {
  }
}

bool DeviceLock::mayAccess(Holder holder) const {
  if (exclusive_) return *exclusive_ == holder;
  return shared_.empty() || shared_.contains(holder);
}

std::size_t DeviceLock::holderCount() const {
  // A holder with both kinds counts once.
  return shared_.size() + (exclusive_ && !shared_.contains(*exclusive_) ? 1 : 0);
}

bool DeviceLock::canGrant(const Waiter& waiter) const {
  if (!waiter.kind) return mayAccess(waiter.holder);
  if (exclusive_ && *exclusive_ != waiter.holder) return false;
  if (*waiter.kind == Kind::Exclusive) return shared_.empty() || shared_.contains(waiter.holder);
  return shared_.empty() || waiter.key == sharedKey_;
}

void DeviceLock::handOver() {
  // A grant can release again and come back here; each pass takes the waiters anew.
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    if (!it->stillWaiting()) {
      it = waiters_.erase(it);
      continue;
    }
    if (!canGrant(*it)) {
      ++it;
      continue;
    }
    // The waiter leaves the queue before its callback runs, so a callback that releases and
    // re-enters handOver cannot see it again; the scan then restarts, since the grant may change
    // who fits.
    const Waiter waiter = std::move(*it);
    waiters_.erase(it);
    if (waiter.kind) tryLock(waiter.holder, *waiter.kind, waiter.key);
    waiter.granted();
    it = waiters_.begin();
  }
}

}  // namespace dcsim
