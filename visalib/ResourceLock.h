// The locks on one resource, shared by every session of it in this process:
// one session's exclusive lock, or shared locks held by the sessions that know
// the access key. A session that holds neither kind of lock another session has
// taken may not do I/O on the resource.
#pragma once

#include "Deadline.h"
#include "visa.h"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace RuDad::Visa {

class ResourceLock {
public:
    // The lock of the resource with this canonical name; the same object for every
    // session of it that is open.
    static std::shared_ptr<ResourceLock> For(const std::string& resourceName);

    // viLock for holder: waits until the lock can be granted or the deadline passes
    // (VI_ERROR_TMO). A shared lock takes requestedKey (null: the holder's key, or a
    // new one) and reports its key in grantedKey.
    ViStatus Acquire(const void* holder, ViAccessMode type, const char* requestedKey, const Deadline& deadline,
                     std::string& grantedKey);
    // viUnlock: drops one level of the holder's locks, the exclusive ones first.
    ViStatus Release(const void* holder);
    void ReleaseAll(const void* holder);

    bool MayAccess(const void* holder) const;
    bool HoldsExclusive(const void* holder) const;
    // VI_ATTR_RSRC_LOCK_STATE: VI_NO_LOCK, VI_EXCLUSIVE_LOCK or VI_SHARED_LOCK.
    ViAccessMode State() const;

private:
    struct Holding {
        std::size_t exclusive = 0;
        std::size_t shared = 0;
    };

    bool ExclusiveByOther(const void* holder) const;
    bool SharedByOther(const void* holder) const;
    Holding* Find(const void* holder);
    const Holding* Find(const void* holder) const;
    ViStatus NestedStatus(const Holding& holding) const;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<const void*, Holding> holders_;
    std::string sharedKey_;
};

}  // namespace RuDad::Visa
