/*
 * Keeps the process-wide map from handle to object, guarded by one mutex that each public method
 * takes, while Insert and NextHandleLocked expect the caller to hold it already. Each entry
 * records its owner handle (0 for a resource manager) and the set of handles it owns. Remove uses
 * those links both to unhook an owned handle from its manager and to take a manager's owned
 * objects out along with it.
 */
#include "ObjectTable.h"

namespace RuDad::Visa {

ObjectTable& ObjectTable::Instance() {
    // A function-local static, so the one table is built on first use and its construction is
    // thread-safe.
    static ObjectTable table;
    return table;
}

ViObject ObjectTable::Insert(Entry entry) {
    const ViObject handle = NextHandleLocked();
    entries_.emplace(handle, std::move(entry));
    return handle;
}

ViObject ObjectTable::NextHandleLocked() {
    // Steps past 0 and past any handle still in the table, because 0 is the failure value AddOwned
    // and AddBeside return.
    do {
        ++lastHandle_;
    } while (lastHandle_ == 0 || entries_.contains(lastHandle_));
    return lastHandle_;
}

ViObject ObjectTable::AddResourceManager(std::shared_ptr<ResourceManager> manager) {
    std::lock_guard lock(mutex_);
    return Insert(Entry{std::move(manager), 0, {}});
}

ViObject ObjectTable::AddOwned(ViObject manager, VisaObject object) {
    std::lock_guard lock(mutex_);
    const auto owner = entries_.find(manager);
    if (owner == entries_.end() || !std::holds_alternative<std::shared_ptr<ResourceManager>>(owner->second.object)) {
        return 0;
    }
    const ViObject handle = Insert(Entry{std::move(object), manager, {}});
    // Recording the handle in the manager's owned set is what lets Remove of the manager take this
    // object along.
    entries_.at(manager).owned.insert(handle);
    return handle;
}

ViObject ObjectTable::AddBeside(ViObject sibling, VisaObject object) {
    ViObject manager = 0;
    {
        std::lock_guard lock(mutex_);
        const auto found = entries_.find(sibling);
        if (found == entries_.end()) {
            return 0;
        }
        manager = found->second.owner;
    }
    return AddOwned(manager, std::move(object));
}

ViUInt32 ObjectTable::NewId() {
    std::lock_guard lock(mutex_);
    return NextHandleLocked();
}

bool ObjectTable::Contains(ViObject handle) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(handle);
}

std::vector<VisaObject> ObjectTable::Remove(ViObject handle) {
    std::lock_guard lock(mutex_);
    std::vector<VisaObject> removed;
    const auto found = entries_.find(handle);
    if (found == entries_.end()) {
        return removed;
    }
    // For a manager the owner is 0, which is never a handle, so this finds nothing.
    if (const auto owner = entries_.find(found->second.owner); owner != entries_.end()) {
        owner->second.owned.erase(handle);
    }
    for (const ViObject owned : found->second.owned) {
        // Objects are moved into the result rather than destroyed here, so their last references
        // end with the caller.
        removed.push_back(std::move(entries_.at(owned).object));
        entries_.erase(owned);
    }
    removed.push_back(std::move(found->second.object));
    entries_.erase(found);
    return removed;
}

}  // namespace RuDad::Visa
