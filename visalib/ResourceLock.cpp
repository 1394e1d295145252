/*
 * Tracks, for one resource, how many exclusive and shared lock levels each holder pointer has,
 * together with the single access key that all shared holders use. For hands out one lock object
 * per resource name, kept alive only by its users. Acquire waits on released_ until the request
 * fits, and both Release and ReleaseAll notify it after any change. The key is cleared once no
 * shared level remains, so the next shared lock sets a new one.
 */
#include "ResourceLock.h"

#include "TextUtil.h"

#include <atomic>
#include <cstring>

namespace RuDad::Visa {
namespace {

std::string NewAccessKey() {
    // Atomic, so concurrent calls get distinct numbers and no generated key repeats within the
    // process.
    static std::atomic<unsigned long long> counter{0};
    return "shared-key-" + std::to_string(++counter);
}

}  // namespace

std::shared_ptr<ResourceLock> ResourceLock::For(const std::string& resourceName) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<ResourceLock>> registry;
    std::lock_guard lock(registryMutex);
    // Prunes entries whose locks are gone, so the registry does not keep the names of resources no
    // longer open.
    std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
    // Upper-cased, so "asrl1::instr" and "ASRL1::INSTR" share one lock.
    std::weak_ptr<ResourceLock>& slot = registry[ToUpper(resourceName)];
    std::shared_ptr<ResourceLock> resourceLock = slot.lock();
    if (!resourceLock) {
        resourceLock = std::make_shared<ResourceLock>();
        slot = resourceLock;
    }
    return resourceLock;
}

ViStatus ResourceLock::Acquire(const void* holder, ViAccessMode type, const char* requestedKey,
                               const Deadline& deadline, std::string& grantedKey) {
    if (type != VI_EXCLUSIVE_LOCK && type != VI_SHARED_LOCK) {
        return VI_ERROR_INV_LOCK_TYPE;
    }
    // A key counts only for a shared lock, and an empty string is treated like null.
    const bool keyGiven = type == VI_SHARED_LOCK && requestedKey != nullptr && *requestedKey != '\0';
    if (keyGiven && std::strlen(requestedKey) >= VI_FIND_BUFLEN) {
        return VI_ERROR_INV_ACCESS_KEY;
    }
    std::unique_lock lock(mutex_);
    const Holding* current = Find(holder);
    // A holder that already shares under the current key cannot name a different one.
    if (keyGiven && current != nullptr && current->shared > 0 && sharedKey_ != requestedKey) {
        return VI_ERROR_INV_ACCESS_KEY;
    }
    const auto grantable = [&] {
        if (ExclusiveByOther(holder)) {
            return false;
        }
        if (type == VI_EXCLUSIVE_LOCK) {
            return !SharedByOther(holder);
        }
        const Holding* mine = Find(holder);
        // A shared lock fits when no key is set yet, when the holder already shares, or when the
        // given key matches. For example, if A shares under key "k" and B asks without a key, B
        // waits until A's release clears the key.
        return sharedKey_.empty() || (mine != nullptr && mine->shared > 0) || (keyGiven && sharedKey_ == requestedKey);
    };
    while (!grantable()) {
        const int remainingMs = deadline.RemainingMs();
        // A remaining time of 0 means the deadline has passed; a negative value means there is
        // none, so the wait has no limit.
        if (remainingMs == 0) {
            return VI_ERROR_TMO;
        }
        if (remainingMs < 0) {
            released_.wait(lock);
        } else {
            // Each wakeup, whether timed, notified or spurious, loops back to re-check grantable.
            released_.wait_for(lock, std::chrono::milliseconds(remainingMs));
        }
    }
    Holding& holding = holders_[holder];
    if (type == VI_EXCLUSIVE_LOCK) {
        ++holding.exclusive;
        return holding.exclusive > 1 ? VI_SUCCESS_NESTED_EXCLUSIVE : VI_SUCCESS;
    }
    if (sharedKey_.empty()) {
        sharedKey_ = keyGiven ? std::string(requestedKey) : NewAccessKey();
    }
    grantedKey = sharedKey_;
    ++holding.shared;
    return holding.shared > 1 ? VI_SUCCESS_NESTED_SHARED : VI_SUCCESS;
}

ViStatus ResourceLock::Release(const void* holder) {
    std::lock_guard lock(mutex_);
    Holding* holding = Find(holder);
    if (holding == nullptr) {
        return VI_ERROR_SESN_NLOCKED;
    }
    // Exclusive levels go first: a holder with 1 exclusive and 2 shared is left with 0 and 2, and
    // NestedStatus returns VI_SUCCESS_NESTED_SHARED.
    if (holding->exclusive > 0) {
        --holding->exclusive;
    } else {
        --holding->shared;
    }
    // Taken before the erase, which would leave holding dangling.
    const ViStatus status = NestedStatus(*holding);
    if (holding->exclusive == 0 && holding->shared == 0) {
        holders_.erase(holder);
    }
    if (!SharedByOther(nullptr)) {
        sharedKey_.clear();
    }
    released_.notify_all();
    return status;
}

void ResourceLock::ReleaseAll(const void* holder) {
    std::lock_guard lock(mutex_);
    // Drops every level the holder has in one step; it notifies only if something was held.
    if (holders_.erase(holder) > 0) {
        if (!SharedByOther(nullptr)) {
            sharedKey_.clear();
        }
        released_.notify_all();
    }
}

bool ResourceLock::MayAccess(const void* holder) const {
    std::lock_guard lock(mutex_);
    // Access is denied while another holder has an exclusive lock. While others share, it is
    // allowed only to a holder that holds some level itself.
    return !ExclusiveByOther(holder) && (!SharedByOther(holder) || Find(holder) != nullptr);
}

bool ResourceLock::HoldsExclusive(const void* holder) const {
    std::lock_guard lock(mutex_);
    const Holding* holding = Find(holder);
    return holding != nullptr && holding->exclusive > 0;
}

ViAccessMode ResourceLock::State() const {
    std::lock_guard lock(mutex_);
    if (ExclusiveByOther(nullptr)) {
        return VI_EXCLUSIVE_LOCK;
    }
    return SharedByOther(nullptr) ? VI_SHARED_LOCK : VI_NO_LOCK;
}

// With a null holder these tell whether anyone holds a lock of that kind.
bool ResourceLock::ExclusiveByOther(const void* holder) const {
    for (const auto& [other, holding] : holders_) {
        if (other != holder && holding.exclusive > 0) {
            return true;
        }
    }
    return false;
}

bool ResourceLock::SharedByOther(const void* holder) const {
    for (const auto& [other, holding] : holders_) {
        if (other != holder && holding.shared > 0) {
            return true;
        }
    }
    return false;
}

ResourceLock::Holding* ResourceLock::Find(const void* holder) {
    const auto found = holders_.find(holder);
    return found == holders_.end() ? nullptr : &found->second;
}

const ResourceLock::Holding* ResourceLock::Find(const void* holder) const {
    const auto found = holders_.find(holder);
    return found == holders_.end() ? nullptr : &found->second;
}

ViStatus ResourceLock::NestedStatus(const Holding& holding) const {
    if (holding.exclusive > 0) {
        return VI_SUCCESS_NESTED_EXCLUSIVE;
    }
    return holding.shared > 0 ? VI_SUCCESS_NESTED_SHARED : VI_SUCCESS;
}

}  // namespace RuDad::Visa
