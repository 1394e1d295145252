// The events of one session: the mechanisms each event type is enabled for, the
// queue viWaitOnEvent takes occurrences from, the handlers installed, and the
// session's own thread that calls them. Transports post into it through an
// EventPoster (Transport.h), asynchronous I/O through Post.
#pragma once

#include "Attributes.h"
#include "visa.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace RuDad::Visa {

// One occurrence of an event, with what its context tells.
struct EventData {
    ViEventType type = 0;
    ViStatus status = VI_SUCCESS;
    ViJobId jobId = 0;
    ViBuf buffer = nullptr;
    ViUInt64 returnCount = 0;
    const char* operationName = "";
};

// An event context handed to a caller: viGetAttribute reads it, viClose ends it.
struct EventContext {
    explicit EventContext(const EventData& event);
    AttributeSet attributes;
};

// The event types every session serves, whatever its class.
std::span<const ViEventType> CommonEventTypes();

class SessionEvents : public std::enable_shared_from_this<SessionEvents> {
public:
    // classEvents: the types the resource class raises beyond the common ones.
    explicit SessionEvents(std::span<const ViEventType> classEvents);
    ~SessionEvents();
    SessionEvents(const SessionEvents&) = delete;
    SessionEvents& operator=(const SessionEvents&) = delete;

    // The handle handlers are called with, known once the session is registered.
    void SetSessionHandle(ViSession handle);
    void SetMaxQueueLength(std::size_t length);

    ViStatus Enable(ViEventType type, ViUInt16 mechanism, ViEventFilter context);
    ViStatus Disable(ViEventType type, ViUInt16 mechanism);
    ViStatus Discard(ViEventType type, ViUInt16 mechanism);
    // Takes the oldest queued occurrence of the type (or of any type enabled for the
    // queue) within the time-out.
    ViStatus Wait(ViEventType type, ViUInt32 timeoutMs, EventData& event);
    ViStatus Install(ViEventType type, ViHndlr handler, ViAddr userHandle);
    ViStatus Uninstall(ViEventType type, ViHndlr handler, ViAddr userHandle);

    // Delivers an occurrence as the session enabled its type; ignored when it is not
    // enabled or the session has closed. Never calls a handler itself.
    void Post(const EventData& event);
    // No further occurrences: wakes the waiters and ends the handler thread (from
    // within a handler, that thread ends once the handler returns).
    void Close();

private:
    struct Handler {
        ViEventType type;
        ViHndlr function;
        ViAddr userHandle;
    };
    struct TypeState {
        ViEventType type;
        bool queue = false;
        bool handler = false;
        bool suspended = false;
    };

    TypeState* Find(ViEventType type);
    bool HasHandler(ViEventType type) const;
    // The types a disable or discard names: one, or all with VI_ALL_ENABLED_EVENTS.
    std::vector<TypeState*> Named(ViEventType type);
    void StartHandlerThreadLocked();
    void RunHandlers();
    void CallHandlers(const EventData& event);

    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable work_;
    std::vector<TypeState> types_;
    std::vector<Handler> handlers_;
    std::deque<EventData> queue_;
    std::deque<EventData> suspended_;
    std::deque<EventData> toHandle_;
    std::size_t maxQueueLength_;
    bool overflowed_ = false;
    bool closed_ = false;
    ViSession session_ = VI_NULL;
    std::thread handlerThread_;
};

}  // namespace RuDad::Visa
