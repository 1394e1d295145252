/*
 * Implements one open VISA session on top of a table of transport operations. Public calls take
 * the session mutex, check through Usable that the link is open and not locked out, and hand the
 * transport the attribute set and a deadline built from the time-out attribute. Received bytes
 * collect in pending_, and ReadBytes hands them out until a termination character, END, the count
 * or a failure stops the read. Locks are taken in the resource's ResourceLock first and on the
 * device second. Asynchronous transfers run ReadBytes or WriteBytes on their own threads under the
 * same mutex, and each posts a completion event unless the session is closing.
 */
#include "Session.h"

#include "ObjectTable.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iterator>

namespace RuDad::Visa {
namespace {

// QueryStatusByte sends this, then reads the reply up to the line feed that ends it.
constexpr char kStatusByteQuery[] = "*STB?\n";
// Written by AssertTrigger only when the transport has no trigger of its own and the protocol
// attribute is VI_PROT_4882_STRS.
constexpr char kTriggerCommand[] = "*TRG\n";

// viFlush's flags: for each buffer, one flag to act on it or one to discard it.
constexpr ViUInt16 kInputFlags = VI_READ_BUF | VI_READ_BUF_DISCARD | VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD;
// These flags reach past pending_ to input still waiting in the connection. When any of them is
// set, Flush drains the connection instead of only dropping pending_.
constexpr ViUInt16 kLowLevelInputFlags = VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD;
// Output flags pass Flush's mask check and then have no effect on their own.
constexpr ViUInt16 kOutputFlags = VI_WRITE_BUF | VI_WRITE_BUF_DISCARD | VI_IO_OUT_BUF | VI_IO_OUT_BUF_DISCARD;
// Flush rejects a mask that holds both halves of any pair, such as VI_READ_BUF |
// VI_READ_BUF_DISCARD, with VI_ERROR_INV_MASK.
constexpr ViUInt16 kFlagPairs[] = {VI_READ_BUF | VI_READ_BUF_DISCARD, VI_WRITE_BUF | VI_WRITE_BUF_DISCARD,
                                   VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD, VI_IO_OUT_BUF | VI_IO_OUT_BUF_DISCARD};

// How often an asynchronous read looks whether it has been aborted.
constexpr ViUInt32 kAbortCheckMs = 20;
// viClear on a resource without a clear message of its own drops input until none
// has come for this long: a reply the device was sending as the clear began would
// otherwise be taken for the answer to the next query.
constexpr ViUInt32 kClearQuietMs = 20;
// The shortest time-out a session waits: VI_TMO_IMMEDIATE becomes this, and reads back so.
constexpr ViAttrState kShortestTimeoutMs = 1;

}  // namespace

// The common attributes are described before the transport's. The resource's identity attributes
// are then filled in from the parsed address, and lock_ is looked up by the canonical resource
// name.
Session::Session(ResourceAddress address, const TransportOps& transport)
    : address_(std::move(address)),
      transport_(transport),
      lock_(ResourceLock::For(address_.canonicalName)),
      events_(std::make_shared<SessionEvents>(transport.events)) {
    attributes_.Describe(CommonSessionAttributes());
    attributes_.Describe(transport_.attributes);
    attributes_.DefineText(VI_ATTR_RSRC_NAME, address_.canonicalName);
    attributes_.DefineText(VI_ATTR_RSRC_CLASS, address_.resourceClass);
    attributes_.DefineText(VI_ATTR_RSRC_MANF_NAME, kLibraryMakerName);
    attributes_.Define(VI_ATTR_INTF_TYPE, address_.interfaceType);
    attributes_.Define(VI_ATTR_INTF_NUM, address_.board);
}

// The asynchronous threads are stopped and joined before the events are closed, so no job thread
// can post to closed events or touch the session after it is gone.
Session::~Session() {
    StopAsync();
    events_->Close();
}

// On success the transport creates link_; until it does, each operation that needs the link
// returns VI_ERROR_INV_OBJECT. The time-out here is the open call's own, not VI_ATTR_TMO_VALUE.
ViStatus Session::Open(ViUInt32 openTimeoutMs) {
    std::lock_guard lock(mutex_);
    return transport_.open(address_, Deadline(openTimeoutMs), attributes_, EventPoster(events_), link_);
}

void Session::Close() {
    // Jobs are stopped before mutex_ is taken, because a running job holds mutex_ for its whole
    // transfer and only the abort flag lets a pending read give it up.
    StopAsync();
    events_->Close();
    std::lock_guard lock(mutex_);
    // The device lock is released only when this session holds the exclusive lock in the process
    // table; ReleaseAll then follows for whatever this session holds.
    if (link_ && transport_.unlock != nullptr && lock_->HoldsExclusive(this)) {
        transport_.unlock(*link_, attributes_);
    }
    lock_->ReleaseAll(this);
    // After the reset, each call that checks link_ fails with VI_ERROR_INV_OBJECT, but the session
    // object itself stays valid.
    link_.reset();
}

ViStatus Session::Write(const ViByte* data, ViUInt32 count, ViUInt32& written) {
    std::lock_guard lock(mutex_);
    std::size_t sent = 0;
    const ViStatus status = WriteBytes(data, count, sent);
    written = static_cast<ViUInt32>(sent);
    return status;
}

ViStatus Session::Read(ViByte* data, ViUInt32 count, ViUInt32& delivered) {
    std::lock_guard lock(mutex_);
    std::size_t got = 0;
    // The end conditions are read from the attributes on each call, so a change to
    // VI_ATTR_TERMCHAR or its enable takes effect from the next read. Bytes left in pending_ by an
    // earlier read are delivered first.
    const ViStatus status = ReadBytes(data, count, ReadEndFromAttributes(), got);
    delivered = static_cast<ViUInt32>(got);
    return status;
}

ViStatus Session::ReadStatusByte(ViUInt16& status) {
    std::lock_guard lock(mutex_);
    if (const ViStatus usable = Usable(); usable != VI_SUCCESS) {
        return usable;
    }
    // Transports that answer through a query reuse this session's WriteBytes and ReadBytes, which
    // do not lock mutex_ themselves, so mutex_ stays held across the whole exchange.
    return transport_.readStatusByte == nullptr ? VI_ERROR_NSUP_OPER : transport_.readStatusByte(*this, attributes_, status);
}

ViStatus Session::SetAttribute(ViAttr id, ViAttrState value) {
    std::lock_guard lock(mutex_);
    if (!link_) {
        return VI_ERROR_INV_OBJECT;
    }
    const ViStatus allowed = attributes_.CheckWrite(id, value);
    if (allowed != VI_SUCCESS) {
        return allowed;
    }
    if (id == VI_ATTR_TMO_VALUE) {
        value = std::max(value, kShortestTimeoutMs);
    } else if (id == VI_ATTR_MAX_QUEUE_LENGTH) {
        events_->SetMaxQueueLength(static_cast<std::size_t>(value));
    }
    // The old value is kept so that a transport's refusal leaves the attribute as it was. The
    // transport reads the new value from attributes_, so it has to be defined before the call.
    const ViAttrState previous = attributes_.Value(id);
    attributes_.Define(id, value);
    const ViStatus applied =
        transport_.applyAttribute == nullptr ? VI_SUCCESS : transport_.applyAttribute(*link_, attributes_, id);
    if (applied != VI_SUCCESS) {
        attributes_.Define(id, previous);
    }
    return applied;
}

ViStatus Session::GetAttribute(ViAttr id, void* out) {
    std::lock_guard lock(mutex_);
    if (!link_) {
        return VI_ERROR_INV_OBJECT;
    }
    // The lock state is the resource's, which other sessions change.
    if (id == VI_ATTR_RSRC_LOCK_STATE) {
        attributes_.Define(id, lock_->State());
    }
    return attributes_.Read(id, out);
}

ViStatus Session::Clear() {
    std::lock_guard lock(mutex_);
    if (const ViStatus usable = Usable(); usable != VI_SUCCESS) {
        return usable;
    }
    // Without a transport clear, input is drained until 20 ms pass with nothing arriving, bounded
    // by the time-out. For example, with 2000 ms and a device that keeps sending, the drain stops
    // at 2000 ms.
    const Deadline deadline = TimeoutDeadline();
    if (transport_.clear == nullptr) {
        DrainInput(deadline, kClearQuietMs);
        return VI_SUCCESS;
    }
    // The device's clear discards its output; asking it for more first could
    // leave an error in its queue.
    DropInput();
    return transport_.clear(*link_, attributes_, deadline);
}

ViStatus Session::Flush(ViUInt16 mask) {
    std::lock_guard lock(mutex_);
    if (const ViStatus usable = Usable(); usable != VI_SUCCESS) {
        return usable;
    }
    const bool conflicting =
        std::any_of(std::begin(kFlagPairs), std::end(kFlagPairs), [&](ViUInt16 pair) { return (mask & pair) == pair; });
    // Rejected masks are an empty one, any bit outside the eight known flags, and a conflicting
    // pair. For example, VI_WRITE_BUF alone passes and does nothing.
    if (mask == 0 || (mask & ~(kInputFlags | kOutputFlags)) != 0 || conflicting) {
        return VI_ERROR_INV_MASK;
    }
    // With a quiet time of 0, each receive gives up at once, so only input that is already waiting
    // is taken, and pending_ is dropped too. The read-buffer flags alone leave the connection
    // untouched.
    if ((mask & kLowLevelInputFlags) != 0) {
        DrainInput(TimeoutDeadline(), 0);
    } else if ((mask & kInputFlags) != 0) {
        DropInput();
    }
    return VI_SUCCESS;
}

ViStatus Session::AssertTrigger(ViUInt16 protocol) {
    std::lock_guard lock(mutex_);
    if (const ViStatus usable = Usable(); usable != VI_SUCCESS) {
        return usable;
    }
    // Any protocol other than the default returns VI_ERROR_INV_PROT before the transport is
    // consulted.
    if (protocol != VI_TRIG_PROT_DEFAULT) {
        return VI_ERROR_INV_PROT;
    }
    if (transport_.trigger != nullptr) {
        return transport_.trigger(*link_, attributes_, TimeoutDeadline());
    }
    if (attributes_.Value(VI_ATTR_IO_PROT) != VI_PROT_4882_STRS) {
        return VI_ERROR_NSUP_OPER;
    }
    std::size_t sent = 0;
    return WriteBytes(reinterpret_cast<const ViByte*>(kTriggerCommand), std::strlen(kTriggerCommand), sent);
}

ViStatus Session::ControlRen(ViUInt16 mode) {
    std::lock_guard lock(mutex_);
    if (const ViStatus usable = Usable(); usable != VI_SUCCESS) {
        return usable;
    }
    if (transport_.remoteLocal == nullptr) {
        return VI_ERROR_NSUP_OPER;
    }
    // This range check comes after the support check, so a transport without remote/local control
    // answers VI_ERROR_NSUP_OPER whatever the mode.
    if (mode > VI_GPIB_REN_ADDRESS_GTL) {
        return VI_ERROR_INV_MODE;
    }
    return transport_.remoteLocal(*link_, mode, TimeoutDeadline());
}

// The wait for another session's lock runs outside the session's own mutex, so
// that the session can still be closed from another thread meanwhile.
ViStatus Session::Lock(ViAccessMode type, ViUInt32 timeoutMs, const char* requestedKey, std::string& grantedKey) {
    // The deadline starts before the wait for the process lock, so the device lock that follows
    // gets only what is left of timeoutMs.
    const Deadline deadline(timeoutMs);
    const ViStatus status = lock_->Acquire(this, type, requestedKey, deadline, grantedKey);
    // A nested lock answers VI_SUCCESS_NESTED_EXCLUSIVE or _SHARED: only the first goes to the device.
    const bool firstExclusive = type == VI_EXCLUSIVE_LOCK && status == VI_SUCCESS && transport_.lock != nullptr;
    const bool firstShared = type == VI_SHARED_LOCK && status == VI_SUCCESS && transport_.lockShared != nullptr;
    if (!firstExclusive && !firstShared) {
        return status;
    }
    std::lock_guard lock(mutex_);
    const ViStatus device = !link_         ? VI_ERROR_INV_OBJECT
                            : firstExclusive ? transport_.lock(*link_, deadline)
                                             : transport_.lockShared(*link_, grantedKey, deadline);
    // If the device refuses, the level just taken in the process table is given back. A device
    // warning is not passed on; the process lock's status is returned instead.
    if (device < VI_SUCCESS) {
        lock_->Release(this);
        return device;
    }
    return status;
}

ViStatus Session::Unlock() {
    std::lock_guard lock(mutex_);
    // Whether the lock was exclusive has to be read before Release changes it.
    const bool heldExclusive = lock_->HoldsExclusive(this);
    const ViStatus status = lock_->Release(this);
    // The last exclusive level released leaves no VI_SUCCESS_NESTED_EXCLUSIVE; the last shared
    // one (on a device that keeps shared locks) no lock at all.
    const bool exclusiveDropped = heldExclusive && status != VI_SUCCESS_NESTED_EXCLUSIVE;
    const bool sharedDropped = !heldExclusive && status == VI_SUCCESS && transport_.lockShared != nullptr;
    if (status >= VI_SUCCESS && (exclusiveDropped || sharedDropped) && link_ && transport_.unlock != nullptr) {
        const ViStatus device = transport_.unlock(*link_, attributes_);
        // A device failure is returned even though the process lock has already been released.
        return device < VI_SUCCESS ? device : status;
    }
    return status;
}

// END is used only when VI_ATTR_SUPPRESS_END_EN is off and the transport can report it, either per
// byte through isEndByte or per received block through inputEnded.
Session::ReadEnd Session::ReadEndFromAttributes() const {
    return ReadEnd{attributes_.Value(VI_ATTR_TERMCHAR_EN) != VI_FALSE,
                   static_cast<ViByte>(attributes_.Value(VI_ATTR_TERMCHAR)),
                   attributes_.Value(VI_ATTR_SUPPRESS_END_EN) == VI_FALSE &&
                       (transport_.isEndByte != nullptr || transport_.inputEnded != nullptr)};
}

ViStatus Session::Usable() const {
    if (!link_) {
        return VI_ERROR_INV_OBJECT;
    }
    return lock_->MayAccess(this) ? VI_SUCCESS : VI_ERROR_RSRC_LOCKED;
}

// Each call starts a fresh deadline, so each transfer gets the whole time-out.
Deadline Session::TimeoutDeadline() const { return Deadline(static_cast<ViUInt32>(attributes_.Value(VI_ATTR_TMO_VALUE))); }

void Session::DropInput() {
    // Only the indices are reset; the old bytes stay in pending_ until the next receive overwrites
    // them.
    pendingStart_ = 0;
    pendingEnd_ = 0;
    pendingEnded_ = false;
}

// Input that waits in the connection is stale too: it is read off until none has
// come for quietMs, for no longer than the deadline if it keeps coming.
void Session::DrainInput(const Deadline& deadline, ViUInt32 quietMs) {
    std::size_t received = 0;
    ViStatus drained = VI_SUCCESS;
    do {
        drained = transport_.receive(*link_, attributes_, pending_.data(), pending_.size(),
                                     deadline.NoLaterThan(quietMs), received);
    } while (drained == VI_SUCCESS && deadline.RemainingMs() != 0);
    DropInput();
}

ViStatus Session::WriteBytes(const ViByte* data, std::size_t count, std::size_t& written) {
    // written is zeroed first, so callers see 0 when the session is unusable.
    written = 0;
    if (const ViStatus usable = Usable(); usable != VI_SUCCESS) {
        return usable;
    }
    return transport_.write(*link_, attributes_, data, count, TimeoutDeadline(), written);
}

ViStatus Session::ReadBytes(ViByte* data, std::size_t count, const ReadEnd& end, std::size_t& delivered,
                            const std::atomic<bool>* abort) {
    delivered = 0;
    if (const ViStatus usable = Usable(); usable != VI_SUCCESS) {
        return usable;
    }
    const Deadline deadline = TimeoutDeadline();
    // Each pass first hands out buffered bytes and then refills pending_ with one receive. The
    // refill can replace the whole buffer, because the inner loop has emptied it by then.
    while (delivered < count) {
        while (pendingStart_ < pendingEnd_) {
            const ViByte byte = pending_[pendingStart_++];
            data[delivered++] = byte;
            // With isEndByte, each byte is tested. Otherwise END applies only to the last byte of
            // a block the transport marked as ended. For example, with termchar '\n' and a block
            // "12\n" without END, '1' and '2' pass and '\n' returns VI_SUCCESS_TERM_CHAR.
            const bool endHere = end.onEndIndicator && (transport_.isEndByte != nullptr
                                                            ? transport_.isEndByte(attributes_, byte)
                                                            : pendingEnded_ && pendingStart_ == pendingEnd_);
            // A message's END on the termination character tells the read's end; a serial
            // port's END byte is that character itself, and tells as one.
            if (endHere && transport_.inputEnded != nullptr) {
                return VI_SUCCESS;
            }
            // The termination character is checked before a plain END, so a byte that is both
            // returns VI_SUCCESS_TERM_CHAR, except on transports with inputEnded, where the branch
            // above has already returned VI_SUCCESS.
            if (end.onTermChar && byte == end.termChar) {
                return VI_SUCCESS_TERM_CHAR;
            }
            if (endHere) {
                return VI_SUCCESS;
            }
            // When count is reached with no end condition, any bytes still in pending_ stay there
            // for the next read.
            if (delivered == count) {
                return VI_SUCCESS_MAX_CNT;
            }
        }
        // Abort is checked only once the buffer is empty, so bytes that were already received are
        // still delivered up to an end condition.
        if (abort != nullptr && *abort) {
            return VI_ERROR_ABORT;
        }
        std::size_t received = 0;
        // An asynchronous read waits at most 20 ms per receive so that it notices the abort flag,
        // while the read's own deadline still bounds the whole read.
        const Deadline wait = abort == nullptr ? deadline : deadline.NoLaterThan(kAbortCheckMs);
        const ViStatus status = transport_.receive(*link_, attributes_, pending_.data(), pending_.size(), wait, received);
        // The block is recorded before the status is examined, so bytes that arrive together with
        // a time-out or an error are kept for a later read.
        pendingStart_ = 0;
        pendingEnd_ = received;
        pendingEnded_ = transport_.inputEnded != nullptr && transport_.inputEnded(*link_);
        if (status == VI_ERROR_CONN_LOST && delivered > 0 && !end.onTermChar) {
            // The peer's close ends the message; the loss shows at the next read.
            // A message that should end in the termination character is cut short
            // instead, and its first part must not pass for the whole reply.
            return VI_SUCCESS;
        }
        // A short wait that times out while the read still has time left is not a read time-out;
        // the loop goes round again to check abort.
        if (status == VI_ERROR_TMO && abort != nullptr && deadline.RemainingMs() != 0) {
            continue;
        }
        if (status != VI_SUCCESS) {
            return status;
        }
        // A receive that brings nothing but END ends the read after the bytes already delivered.
        if (received == 0 && pendingEnded_ && end.onEndIndicator) {
            // END came on its own, after the bytes it ends.
            return VI_SUCCESS;
        }
    }
    // This is reached only when count is 0, since the inner loop returns as soon as delivered
    // reaches count.
    return VI_SUCCESS_MAX_CNT;
}

ViStatus Session::QueryStatusByteIn4882Mode(Session& session, const AttributeSet& attributes, ViUInt16& status) {
    if (attributes.Value(VI_ATTR_IO_PROT) != VI_PROT_4882_STRS) {
        return VI_ERROR_NSUP_OPER;
    }
    return QueryStatusByte(session, attributes, status);
}

ViStatus Session::QueryStatusByte(Session& session, const AttributeSet&, ViUInt16& status) {
    std::size_t count = 0;
    const ViStatus written = session.WriteBytes(reinterpret_cast<const ViByte*>(kStatusByteQuery),
                                                std::strlen(kStatusByteQuery), count);
    if (written != VI_SUCCESS) {
        return written;
    }
    ViByte reply[32] = {};
    const ReadEnd lineEnd{true, '\n', false};
    // One byte of reply stays spare, so at most 31 bytes are read. A 31-byte reply without a line
    // feed returns VI_SUCCESS_MAX_CNT, which becomes VI_ERROR_IO below.
    const ViStatus read = session.ReadBytes(reply, sizeof reply - 1, lineEnd, count);
    if (read != VI_SUCCESS_TERM_CHAR && read != VI_SUCCESS) {
        return read < 0 ? read : VI_ERROR_IO;
    }
    const char* text = reinterpret_cast<const char*>(reply);
    const char* last = text + count;
    // Leading spaces and a plus sign are skipped because from_chars accepts neither. For example,
    // "+64\r\n" gives 64, while "300\n" or "6x\n" gives VI_ERROR_IO.
    while (text < last && (*text == ' ' || *text == '+')) {
        ++text;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text, last, value);
    if (error != std::errc() || value > 0xFF || (end < last && *end != '\r' && *end != '\n')) {
        return VI_ERROR_IO;
    }
    status = static_cast<ViUInt16>(value);
    return VI_SUCCESS;
}

ViStatus Session::ReadAsync(ViByte* data, ViUInt32 count, ViJobId& jobId) {
    return StartAsync(true, data, count, jobId);
}

ViStatus Session::WriteAsync(const ViByte* data, ViUInt32 count, ViJobId& jobId) {
    // The buffer is only read: the job shares the read's signature.
    return StartAsync(false, const_cast<ViByte*>(data), count, jobId);
}

ViStatus Session::StartAsync(bool read, ViByte* data, ViUInt32 count, ViJobId& jobId) {
    {
        // link_ is checked under mutex_, and mutex_ is released before jobsMutex_ is taken, so the
        // two are not held together here.
        std::lock_guard lock(mutex_);
        if (!link_) {
            return VI_ERROR_INV_OBJECT;
        }
    }
    std::lock_guard lock(jobsMutex_);
    if (closing_) {
        return VI_ERROR_INV_OBJECT;
    }
    // Jobs that have ended are joined here, so that finished threads do not pile up.
    for (const auto& job : jobs_) {
        // A job is joined only after done is set, which RunAsync does as its last step, so the
        // join returns promptly.
        if (job->done && job->thread.joinable()) {
            job->thread.join();
        }
    }
    // Only joined jobs are removed. A running job keeps its shared_ptr here, which keeps the
    // AsyncJob alive for its thread, since the lambda holds only a raw pointer.
    std::erase_if(jobs_, [](const auto& job) { return job->done && !job->thread.joinable(); });
    auto job = std::make_shared<AsyncJob>();
    job->id = ObjectTable::Instance().NewId();
    // jobId is set before the thread starts.
    jobId = job->id;
    job->thread = std::thread([this, job = job.get(), read, data, count] { RunAsync(*job, read, data, count); });
    jobs_.push_back(std::move(job));
    return VI_SUCCESS;
}

void Session::RunAsync(AsyncJob& job, bool read, ViByte* data, ViUInt32 count) {
    std::size_t transferred = 0;
    // A write that was terminated before it began keeps VI_ERROR_ABORT as its result.
    ViStatus status = VI_ERROR_ABORT;
    {
        // The whole transfer runs under mutex_, so synchronous calls on the session wait until it
        // ends.
        std::lock_guard lock(mutex_);
        if (read) {
            status = ReadBytes(data, count, ReadEndFromAttributes(), transferred, &job.abort);
        } else if (!job.abort) {
            status = WriteBytes(data, count, transferred);
        }
    }
    bool closing = false;
    {
        std::lock_guard lock(jobsMutex_);
        // Once StopAsync has set closing_, no completion event is posted.
        closing = closing_;
    }
    if (!closing) {
        events_->Post(EventData{VI_EVENT_IO_COMPLETION, status, job.id, data, transferred,
                                read ? "viReadAsync" : "viWriteAsync"});
    }
    // done is set last, after the post, so StartAsync's join of a done job never waits on an
    // event.
    job.done = true;
}

ViStatus Session::Terminate(ViJobId jobId) {
    std::lock_guard lock(jobsMutex_);
    bool found = false;
    for (const auto& job : jobs_) {
        // VI_NULL aborts each job still running. Jobs that are already done are skipped, so
        // terminating a finished job by its id returns VI_ERROR_INV_JOB_ID.
        if ((jobId == VI_NULL || job->id == jobId) && !job->done) {
            job->abort = true;
            found = true;
        }
    }
    return found || jobId == VI_NULL ? VI_SUCCESS : VI_ERROR_INV_JOB_ID;
}

void Session::StopAsync() {
    std::vector<std::shared_ptr<AsyncJob>> jobs;
    {
        std::lock_guard lock(jobsMutex_);
        closing_ = true;
        // The jobs are moved out under jobsMutex_ and joined outside it, because a finishing job
        // takes jobsMutex_ to read closing_ and would otherwise block the join.
        jobs.swap(jobs_);
    }
    // All abort flags are set before any join, so the jobs can wind down together rather than one
    // after another.
    for (const auto& job : jobs) {
        job->abort = true;
    }
    for (const auto& job : jobs) {
        if (job->thread.joinable()) {
            job->thread.join();
        }
    }
}

}  // namespace RuDad::Visa
