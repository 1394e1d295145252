// The handles the library has given out: resource managers, sessions, find
// lists and event contexts. A resource manager owns the sessions and lists opened through it.
// Handles are never reused while the process lives, so a stale one stays invalid.
#pragma once

#include "Attributes.h"
#include "Events.h"
#include "Session.h"
#include "visa.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace RuDad::Visa {

struct ResourceManager {
    std::mutex mutex;
    AttributeSet attributes;
};

struct FindList {
    std::mutex mutex;
    std::vector<std::string> names;
    std::size_t next = 0;
};

using VisaObject = std::variant<std::shared_ptr<ResourceManager>, std::shared_ptr<Session>, std::shared_ptr<FindList>,
                                std::shared_ptr<EventContext>>;

class ObjectTable {
public:
    static ObjectTable& Instance();

    ViObject AddResourceManager(std::shared_ptr<ResourceManager> manager);
    // Registers an object under its resource manager; 0 when that manager is gone.
    ViObject AddOwned(ViObject manager, VisaObject object);
    // Registers an object under the resource manager that owns sibling; 0 when sibling is gone.
    ViObject AddBeside(ViObject sibling, VisaObject object);
    // A number never given out before as a handle or by this call (asynchronous job ids).
    ViUInt32 NewId();

    // The object behind a handle, null when the handle is unknown or of another kind.
    template <typename T>
    std::shared_ptr<T> Get(ViObject handle) const {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(handle);
        if (found == entries_.end() || !std::holds_alternative<std::shared_ptr<T>>(found->second.object)) {
            return nullptr;
        }
        return std::get<std::shared_ptr<T>>(found->second.object);
    }
    bool Contains(ViObject handle) const;

    // Forgets a handle and, for a resource manager, everything it owns.
    // Returns the objects removed, empty when the handle was unknown.
    std::vector<VisaObject> Remove(ViObject handle);

private:
    struct Entry {
        VisaObject object;
        ViObject owner = 0;
        std::set<ViObject> owned;
    };

    ViObject Insert(Entry entry);
    ViObject NextHandleLocked();

    mutable std::mutex mutex_;
    std::map<ViObject, Entry> entries_;
    ViObject lastHandle_ = 0;
};

}  // namespace RuDad::Visa
