/*
 * Keeps one session's event state. For each event type the session knows, it records which
 * mechanisms are on: the queue, handlers, or suspended handlers. Posted occurrences are routed to
 * a bounded wait queue, a list held back for suspended handlers, or a list waiting for the handler
 * thread. That thread is started on the first enable that turns handling on; it calls the
 * installed handlers with the mutex released, wrapping each occurrence in an event context
 * registered in the object table. One mutex guards all of this state. queued_ wakes Wait and work_
 * wakes the handler thread, and Close sets closed_ so that Post ignores new occurrences and both
 * waits return.
 */
#include "Events.h"

#include "ObjectTable.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace RuDad::Visa {
namespace {

// The SessionEvents constructor puts these types ahead of the resource class's own.
constexpr std::array kCommonEventTypes{VI_EVENT_IO_COMPLETION, VI_EVENT_EXCEPTION};
// Enable, Disable and Discard reject any mechanism bit outside these with VI_ERROR_INV_MECH.
constexpr ViUInt16 kMechanisms = VI_QUEUE | VI_HNDLR | VI_SUSPEND_HNDLR;
// One cap serves both the wait queue and the suspended list until SetMaxQueueLength changes it.
constexpr std::size_t kDefaultQueueLength = 50;

constexpr std::array kContextAttributes{
    AttributeSpec{VI_ATTR_EVENT_TYPE, AttrType::UInt32, false, 0, 0, 0, 0},
};
// Only I/O completion contexts get these. All are read-only, so the constructor fills them through
// Define, which skips the writable check.
constexpr std::array kIoCompletionAttributes{
    AttributeSpec{VI_ATTR_STATUS, AttrType::UInt32, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_JOB_ID, AttrType::UInt32, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_BUFFER, AttrType::Address, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_RET_COUNT_32, AttrType::UInt32, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_RET_COUNT_64, AttrType::UInt64, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_OPER_NAME, AttrType::Text, false, 0, 0, 0, 0},
};

}  // namespace

EventContext::EventContext(const EventData& event) {
    attributes.Describe(kContextAttributes);
    attributes.Define(VI_ATTR_EVENT_TYPE, event.type);
    if (event.type != VI_EVENT_IO_COMPLETION) {
        return;
    }
    attributes.Describe(kIoCompletionAttributes);
    attributes.Define(VI_ATTR_STATUS, static_cast<ViUInt32>(event.status));
    attributes.Define(VI_ATTR_JOB_ID, event.jobId);
    // The pointer is stored as an integer because every attribute value is a ViAttrState;
    // AttrType::Address lets Read give it back at pointer size.
    attributes.Define(VI_ATTR_BUFFER, reinterpret_cast<std::uintptr_t>(event.buffer));
    // The 32-bit count is cut down. For example, a returnCount of 0x100000005 reads as 5 here,
    // while VI_ATTR_RET_COUNT_64 keeps the full value.
    attributes.Define(VI_ATTR_RET_COUNT_32, static_cast<ViUInt32>(event.returnCount));
    attributes.Define(VI_ATTR_RET_COUNT_64, event.returnCount);
    attributes.DefineText(VI_ATTR_OPER_NAME, event.operationName);
}

std::span<const ViEventType> CommonEventTypes() { return kCommonEventTypes; }

// The common types come first. A type in both lists gets two entries; Find returns the first,
// while Named returns both.
SessionEvents::SessionEvents(std::span<const ViEventType> classEvents) : maxQueueLength_(kDefaultQueueLength) {
    for (const auto& list : {CommonEventTypes(), classEvents}) {
        for (const ViEventType type : list) {
            types_.push_back(TypeState{type});
        }
    }
}

// If the handler thread holds the last reference, this destructor runs on that thread, and Close
// then detaches it rather than joining.
SessionEvents::~SessionEvents() { Close(); }

// Taken under the lock because CallHandlers reads session_ from the handler thread.
void SessionEvents::SetSessionHandle(ViSession handle) {
    std::lock_guard lock(mutex_);
    session_ = handle;
}

// Affects later Posts only: entries already held beyond a smaller length stay. A length of 0 makes
// every queue post overflow and drops every suspended occurrence.
void SessionEvents::SetMaxQueueLength(std::size_t length) {
    std::lock_guard lock(mutex_);
    maxQueueLength_ = length;
}

// The returned pointer stays valid because types_ is filled only in the constructor.
SessionEvents::TypeState* SessionEvents::Find(ViEventType type) {
    const auto found = std::find_if(types_.begin(), types_.end(), [&](const TypeState& s) { return s.type == type; });
    return found == types_.end() ? nullptr : &*found;
}

bool SessionEvents::HasHandler(ViEventType type) const {
    return std::any_of(handlers_.begin(), handlers_.end(), [&](const Handler& h) { return h.type == type; });
}

// VI_ALL_ENABLED_EVENTS names every known type, enabled or not; an unknown single type gives an
// empty list, which callers turn into VI_ERROR_INV_EVENT.
std::vector<SessionEvents::TypeState*> SessionEvents::Named(ViEventType type) {
    std::vector<TypeState*> named;
    for (TypeState& state : types_) {
        if (type == VI_ALL_ENABLED_EVENTS || state.type == type) {
            named.push_back(&state);
        }
    }
    return named;
}

ViStatus SessionEvents::Enable(ViEventType type, ViUInt16 mechanism, ViEventFilter context) {
    std::lock_guard lock(mutex_);
    TypeState* state = Find(type);
    if (state == nullptr) {
        return VI_ERROR_INV_EVENT;
    }
    // For example, VI_QUEUE|VI_HNDLR gives handlerBits VI_HNDLR; asking for both handler bits is
    // rejected, since a type is either handled or suspended.
    const ViUInt16 handlerBits = mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR);
    if (mechanism == 0 || (mechanism & ~kMechanisms) != 0 || handlerBits == (VI_HNDLR | VI_SUSPEND_HNDLR)) {
        return VI_ERROR_INV_MECH;
    }
    if (context != VI_NULL) {
        return VI_ERROR_INV_CONTEXT;
    }
    // A handler must be installed before VI_HNDLR or VI_SUSPEND_HNDLR can be enabled for its type.
    if (handlerBits != 0 && !HasHandler(type)) {
        return VI_ERROR_HNDLR_NINSTALLED;
    }
    // Computed before any change: true only when every requested mechanism was already on, which
    // gives VI_SUCCESS_EVENT_EN.
    const bool already = ((mechanism & VI_QUEUE) == 0 || state->queue) &&
                         ((mechanism & VI_HNDLR) == 0 || state->handler) &&
                         ((mechanism & VI_SUSPEND_HNDLR) == 0 || state->suspended);
    // Enabling only adds the queue; a handler-only request leaves an enabled queue on.
    state->queue = state->queue || (mechanism & VI_QUEUE) != 0;
    if (handlerBits != 0) {
        // The two handler states replace each other: enabling VI_HNDLR on a suspended type ends
        // the suspension, and the reverse holds too.
        state->handler = handlerBits == VI_HNDLR;
        state->suspended = handlerBits == VI_SUSPEND_HNDLR;
    }
    // Runs whenever handling is on after the call, including a call that only added VI_QUEUE.
    if (state->handler) {
        StartHandlerThreadLocked();
        // Occurrences held back while the handlers were suspended go to them now.
        for (auto it = suspended_.begin(); it != suspended_.end();) {
            if (it->type == type) {
                // Appended behind occurrences already waiting, in the order they arrived.
                toHandle_.push_back(*it);
                it = suspended_.erase(it);
            } else {
                ++it;
            }
        }
        work_.notify_all();
    }
    return already ? VI_SUCCESS_EVENT_EN : VI_SUCCESS;
}

ViStatus SessionEvents::Disable(ViEventType type, ViUInt16 mechanism) {
    std::lock_guard lock(mutex_);
    // VI_ALL_MECH is taken as it is; any other value gets the same bit check as Enable.
    if (mechanism != VI_ALL_MECH && (mechanism == 0 || (mechanism & ~kMechanisms) != 0)) {
        return VI_ERROR_INV_MECH;
    }
    const std::vector<TypeState*> named = Named(type);
    if (named.empty()) {
        return VI_ERROR_INV_EVENT;
    }
    bool changed = false;
    for (TypeState* state : named) {
        const bool queue = (mechanism & VI_QUEUE) != 0 && state->queue;
        // Either handler bit turns off both direct handling and suspension.
        const bool handler = (mechanism & (VI_HNDLR | VI_SUSPEND_HNDLR)) != 0 && (state->handler || state->suspended);
        changed = changed || queue || handler;
        // Occurrences already in queue_ stay there; only Discard removes them.
        state->queue = state->queue && !queue;
        state->handler = state->handler && !handler;
        state->suspended = state->suspended && !handler;
        // Occurrences not yet handed to the handlers are not handed any more.
        if (handler) {
            // Occurrences held in suspended_ are kept, and one already taken by the handler thread
            // is still handled.
            std::erase_if(toHandle_, [&](const EventData& event) { return event.type == state->type; });
        }
    }
    return changed ? VI_SUCCESS : VI_SUCCESS_EVENT_DIS;
}

ViStatus SessionEvents::Discard(ViEventType type, ViUInt16 mechanism) {
    std::lock_guard lock(mutex_);
    if (mechanism != VI_ALL_MECH && (mechanism == 0 || (mechanism & ~kMechanisms) != 0)) {
        return VI_ERROR_INV_MECH;
    }
    if (Named(type).empty()) {
        return VI_ERROR_INV_EVENT;
    }
    // With VI_ALL_ENABLED_EVENTS every held occurrence matches; Named above only checks that the
    // type is known.
    const auto matches = [&](const EventData& event) { return type == VI_ALL_ENABLED_EVENTS || event.type == type; };
    std::size_t discarded = 0;
    if ((mechanism & VI_QUEUE) != 0) {
        discarded += std::erase_if(queue_, matches);
        // The overflow warning is dropped only once the queue is empty.
        overflowed_ = overflowed_ && !queue_.empty();
    }
    // toHandle_ is left alone; only the occurrences held for suspended handlers go.
    if ((mechanism & (VI_SUSPEND_HNDLR | VI_HNDLR)) != 0) {
        discarded += std::erase_if(suspended_, matches);
    }
    return discarded == 0 ? VI_SUCCESS_QUEUE_EMPTY : VI_SUCCESS;
}

ViStatus SessionEvents::Wait(ViEventType type, ViUInt32 timeoutMs, EventData& event) {
    std::unique_lock lock(mutex_);
    const std::vector<TypeState*> named = Named(type);
    if (named.empty()) {
        return VI_ERROR_INV_EVENT;
    }
    // With VI_ALL_ENABLED_EVENTS, one named type with its queue on is enough.
    if (std::none_of(named.begin(), named.end(), [](const TypeState* s) { return s->queue; })) {
        return VI_ERROR_NENABLED;
    }
    const auto matches = [&](const EventData& e) { return type == VI_ALL_ENABLED_EVENTS || e.type == type; };
    auto found = queue_.end();
    // The predicate keeps the iterator it found, so no second search is needed after waking; a
    // close also ends the wait.
    const auto arrived = [&] {
        found = std::find_if(queue_.begin(), queue_.end(), matches);
        return closed_ || found != queue_.end();
    };
    if (timeoutMs == VI_TMO_INFINITE) {
        queued_.wait(lock, arrived);
    } else {
        // A time-out of 0 checks the predicate once and does not wait.
        queued_.wait_for(lock, std::chrono::milliseconds(timeoutMs), arrived);
    }
    // A matching occurrence already queued is still returned after a close.
    if (found == queue_.end()) {
        return closed_ ? VI_ERROR_INV_OBJECT : VI_ERROR_TMO;
    }
    event = *found;
    queue_.erase(found);
    // The overflow warning is reported once, on the first successful wait after an overflow, in
    // place of VI_SUCCESS_QUEUE_NEMPTY.
    if (overflowed_) {
        overflowed_ = false;
        return VI_WARN_QUEUE_OVERFLOW;
    }
    return std::any_of(queue_.begin(), queue_.end(), matches) ? VI_SUCCESS_QUEUE_NEMPTY : VI_SUCCESS;
}

ViStatus SessionEvents::Install(ViEventType type, ViHndlr handler, ViAddr userHandle) {
    std::lock_guard lock(mutex_);
    if (Find(type) == nullptr) {
        return VI_ERROR_INV_EVENT;
    }
    if (handler == nullptr) {
        return VI_ERROR_INV_HNDLR_REF;
    }
    // The same function and user handle may be added twice; both entries are then called.
    handlers_.push_back(Handler{type, handler, userHandle});
    return VI_SUCCESS;
}

ViStatus SessionEvents::Uninstall(ViEventType type, ViHndlr handler, ViAddr userHandle) {
    std::lock_guard lock(mutex_);
    if (Find(type) == nullptr) {
        return VI_ERROR_INV_EVENT;
    }
    // VI_ANY_HNDLR removes every handler of the type and succeeds even when there were none.
    const std::size_t removed = std::erase_if(handlers_, [&](const Handler& h) {
        return h.type == type && (handler == VI_ANY_HNDLR || (h.function == handler && h.userHandle == userHandle));
    });
    return removed == 0 && handler != VI_ANY_HNDLR ? VI_ERROR_INV_HNDLR_REF : VI_SUCCESS;
}

void SessionEvents::Post(const EventData& event) {
    std::lock_guard lock(mutex_);
    TypeState* state = Find(event.type);
    if (closed_ || state == nullptr) {
        return;
    }
    // Queue and handler delivery are independent, so a type enabled for both reaches the queue and
    // the handlers.
    if (state->queue) {
        if (queue_.size() < maxQueueLength_) {
            queue_.push_back(event);
            queued_.notify_all();
        } else {
            // The occurrence is dropped and the next successful Wait reports the loss.
            overflowed_ = true;
        }
    }
    if (state->handler) {
        toHandle_.push_back(event);
        work_.notify_all();
    } else if (state->suspended && suspended_.size() < maxQueueLength_) {
        suspended_.push_back(event);
    }
}

void SessionEvents::Close() {
    // The thread is moved out under the lock and joined after the lock is released, because the
    // handler thread needs mutex_ to see closed_.
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        // queue_ is kept, so a waiter that wakes can still take a queued match; occurrences not
        // yet handled are not handled.
        toHandle_.clear();
        thread = std::move(handlerThread_);
    }
    queued_.notify_all();
    work_.notify_all();
    if (!thread.joinable()) {
        return;
    }
    // A handler that closes its own session returns to a loop that sees closed_ and ends.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

void SessionEvents::StartHandlerThreadLocked() {
    // The caller holds mutex_. At most one thread is started, and none after Close, even though
    // Close leaves handlerThread_ empty.
    if (handlerThread_.joinable() || closed_) {
        return;
    }
    // The thread keeps the state alive while it runs, also after a handler closed the session.
    handlerThread_ = std::thread([self = shared_from_this()] { self->RunHandlers(); });
}

void SessionEvents::RunHandlers() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // closed_ ends the loop even with occurrences pending.
        work_.wait(lock, [&] { return closed_ || !toHandle_.empty(); });
        if (closed_) {
            return;
        }
        const EventData event = toHandle_.front();
        toHandle_.pop_front();
        // The lock is released around the call so that handlers can post, enable or close on this
        // session; an occurrence added meanwhile is taken on the next pass.
        lock.unlock();
        CallHandlers(event);
        lock.lock();
    }
}

// Handlers run with no lock of the library held, so that they may call any VISA
// function, viClose of their own session included. The most recently installed runs
// first; one that answers VI_SUCCESS_NCHAIN ends the chain for this occurrence.
void SessionEvents::CallHandlers(const EventData& event) {
    std::vector<Handler> chain;
    ViSession session = VI_NULL;
    {
        std::lock_guard lock(mutex_);
        // The copy is taken in reverse install order, so the latest handler runs first; an
        // uninstall made during the chain does not change this occurrence's chain.
        std::copy_if(handlers_.rbegin(), handlers_.rend(), std::back_inserter(chain),
                     [&](const Handler& h) { return h.type == event.type; });
        session = session_;
    }
    ObjectTable& objects = ObjectTable::Instance();
    // If the table gives back VI_NULL, the occurrence is dropped without calling any handler.
    const ViEvent context = objects.AddBeside(session, std::make_shared<EventContext>(event));
    if (context == VI_NULL) {
        return;
    }
    for (const Handler& handler : chain) {
        if (handler.function(session, event.type, context, handler.userHandle) == VI_SUCCESS_NCHAIN) {
            break;
        }
    }
    // The context ends with the chain, so handlers must not keep its handle.
    objects.Remove(context);
}

}  // namespace RuDad::Visa
