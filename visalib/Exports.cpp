// The exported VISA functions: argument checks, handle look-up and dispatch to
// the resource manager, the sessions and the find lists.
#include "AliasTable.h"
#include "ObjectTable.h"
#include "ResourceName.h"
#include "ResourceSearch.h"
#include "Session.h"
#include "StatusText.h"
#include "TextUtil.h"
#include "Transport.h"
#include "visa.h"

#include <cstdio>
#include <new>

using namespace RuDad::Visa;

namespace {

// No exception may leave the library: they become statuses here.
template <typename Body>
ViStatus Guarded(Body&& body) noexcept {
    // The function is noexcept: std::bad_alloc becomes VI_ERROR_ALLOC and any other exception
    // becomes VI_ERROR_SYSTEM_ERROR, so nothing crosses the C boundary.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return VI_ERROR_ALLOC;
    } catch (...) {
        return VI_ERROR_SYSTEM_ERROR;
    }
}

ObjectTable& Objects() { return ObjectTable::Instance(); }

// The status for a handle that is not of the kind an operation needs.
ViStatus WrongKind(ViObject handle) { return Objects().Contains(handle) ? VI_ERROR_NSUP_OPER : VI_ERROR_INV_OBJECT; }

// Get<T> gives null both for an unknown handle and for a handle of another kind. WrongKind tells
// them apart: a known handle gives VI_ERROR_NSUP_OPER, an unknown one VI_ERROR_INV_OBJECT. The
// shared_ptr keeps the object alive during body even if another thread closes the handle.
template <typename T, typename Body>
ViStatus With(ViObject handle, Body&& body) noexcept {
    return Guarded([&] {
        const std::shared_ptr<T> object = Objects().Get<T>(handle);
        return object ? body(*object) : WrongKind(handle);
    });
}

// alias stays empty when the name has none.
struct ResolvedName {
    ResourceAddress address;
    std::string alias;
};

// A resource text, or an alias of one from the alias file.
ViStatus Resolve(ViConstRsrc name, ResolvedName& resolved) {
    if (name == nullptr) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    // A direct resource name is tried first; its alias is then looked up in reverse, only so that
    // it can be reported.
    if (auto address = ParseResourceName(name)) {
        resolved.address = std::move(*address);
        resolved.alias = AliasTable::Load().AliasOf(resolved.address.canonicalName);
        return VI_SUCCESS;
    }
    // Only text that does not parse as a resource name is taken as an alias, and only after
    // trimming. If the alias table's answer does not parse either, the name is rejected.
    const std::string alias = Trim(name);
    if (auto address = ParseResourceName(AliasTable::Load().Lookup(alias))) {
        resolved.address = std::move(*address);
        resolved.alias = alias;
        return VI_SUCCESS;
    }
    return VI_ERROR_INV_RSRC_NAME;
}

// viRead and viWrite: the count transferred is reported also when the transfer fails.
template <typename Buffer>
ViStatus Transfer(ViSession vi, Buffer buf, ViUInt32 count, ViPUInt32 retCount,
                  ViStatus (Session::*operation)(Buffer, ViUInt32, ViUInt32&)) noexcept {
    return With<Session>(vi, [&](Session& session) {
        ViUInt32 transferred = 0;
        // A null buffer with a count of 0 goes through to the session; with a count above 0 it
        // fails, and retCount reports 0.
        const ViStatus status =
            buf == nullptr && count > 0 ? VI_ERROR_USER_BUF : (session.*operation)(buf, count, transferred);
        if (retCount != nullptr) {
            *retCount = transferred;
        }
        return status;
    });
}

// viReadAsync and viWriteAsync: the job id is written before the transfer can end.
template <typename Buffer>
ViStatus AsyncTransfer(ViSession vi, Buffer buf, ViUInt32 count, ViPJobId jobId,
                       ViStatus (Session::*operation)(Buffer, ViUInt32, ViJobId&)) noexcept {
    return With<Session>(vi, [&](Session& session) {
        // On this failure jobId is not written at all.
        if (buf == nullptr && count > 0) {
            return VI_ERROR_USER_BUF;
        }
        // Starts at VI_NULL, so an operation that fails before assigning an id reports VI_NULL.
        ViJobId id = VI_NULL;
        const ViStatus status = (session.*operation)(buf, count, id);
        if (jobId != nullptr) {
            *jobId = id;
        }
        return status;
    });
}

// viOpen rejects any other bit, and asking for both lock types at once; VI_LOAD_CONFIG is accepted
// but plays no further part here.
constexpr ViAccessMode kKnownAccessModes = VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK | VI_LOAD_CONFIG;
constexpr ViAccessMode kLockModes = VI_EXCLUSIVE_LOCK | VI_SHARED_LOCK;

// viSetBuf's buffers: formatted I/O and low-level, each way.
constexpr ViUInt16 kBufferFlags = VI_READ_BUF | VI_WRITE_BUF | VI_IO_IN_BUF | VI_IO_OUT_BUF;

// The size of viStatusDesc's text buffer.
constexpr std::size_t kTextBufferSize = 256;

// Operations on a session with nothing to give back but a status.
template <typename... Args>
ViStatus OnSession(ViSession vi, ViStatus (Session::*operation)(Args...), Args... args) noexcept {
    // Args is deduced from both the member pointer and the passed values, so they must match
    // exactly; for example, viFlush passes a ViUInt16 mask.
    return With<Session>(vi, [&](Session& session) { return (session.*operation)(args...); });
}

}  // namespace

extern "C" {

VI_EXPORT ViStatus VI_FUNC viOpenDefaultRM(ViPSession vi) {
    return Guarded([&] {
        if (vi == nullptr) {
            return VI_ERROR_INV_PARAMETER;
        }
        // Each call creates a separate manager with its own attributes. Describe must run first so
        // that the text attribute is known when it is defined.
        auto manager = std::make_shared<ResourceManager>();
        manager->attributes.Describe(ResourceManagerAttributes());
        manager->attributes.DefineText(VI_ATTR_RSRC_MANF_NAME, kLibraryMakerName);
        *vi = Objects().AddResourceManager(std::move(manager));
        return VI_SUCCESS;
    });
}

VI_EXPORT ViStatus VI_FUNC viFindRsrc(ViSession sesn, ViConstString expr, ViPFindList findList, ViPUInt32 retCnt,
                                      ViChar desc[]) {
    return With<ResourceManager>(sesn, [&](ResourceManager&) {
        if (expr == nullptr) {
            return VI_ERROR_INV_EXPR;
        }
        auto list = std::make_shared<FindList>();
        const ViStatus status = FindResources(expr, list->names);
        // retCnt is written even when the search fails, with however many names were collected.
        if (retCnt != nullptr) {
            *retCnt = static_cast<ViUInt32>(list->names.size());
        }
        // Cleared first, so that every failure leaves findList null.
        if (findList != nullptr) {
            *findList = VI_NULL;
        }
        if (status != VI_SUCCESS) {
            return status;
        }
        // A success status from FindResources is assumed to mean at least one name; names.front()
        // needs one.
        CopyOut(list->names.front(), desc, VI_FIND_BUFLEN);
        // The first name has already been returned through desc, so viFindNext starts at the
        // second.
        list->next = 1;
        if (findList != nullptr) {
            *findList = Objects().AddOwned(sesn, list);
        }
        return VI_SUCCESS;
    });
}

VI_EXPORT ViStatus VI_FUNC viFindNext(ViFindList findList, ViChar desc[]) {
    return With<FindList>(findList, [&](FindList& list) {
        // The lock keeps two threads on one list from taking the same name. The cursor advances
        // only on success, so once past the end every call gives VI_ERROR_RSRC_NFOUND.
        std::lock_guard lock(list.mutex);
        if (list.next >= list.names.size()) {
            return VI_ERROR_RSRC_NFOUND;
        }
        CopyOut(list.names[list.next++], desc, VI_FIND_BUFLEN);
        return VI_SUCCESS;
    });
}

VI_EXPORT ViStatus VI_FUNC viParseRsrc(ViSession sesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum) {
    return viParseRsrcEx(sesn, rsrcName, intfType, intfNum, nullptr, nullptr, nullptr);
}

VI_EXPORT ViStatus VI_FUNC viParseRsrcEx(ViSession sesn, ViConstRsrc rsrcName, ViPUInt16 intfType, ViPUInt16 intfNum,
                                         ViChar rsrcClass[], ViChar expandedUnaliasedName[], ViChar aliasIfExists[]) {
    // The manager handle must be valid even though parsing does not use it.
    return With<ResourceManager>(sesn, [&](ResourceManager&) {
        ResolvedName resolved;
        const ViStatus status = Resolve(rsrcName, resolved);
        if (status != VI_SUCCESS) {
            return status;
        }
        if (intfType != nullptr) {
            *intfType = resolved.address.interfaceType;
        }
        if (intfNum != nullptr) {
            *intfNum = resolved.address.board;
        }
        // Each text is copied with VI_FIND_BUFLEN as the buffer size.
        CopyOut(resolved.address.resourceClass, rsrcClass, VI_FIND_BUFLEN);
        CopyOut(resolved.address.canonicalName, expandedUnaliasedName, VI_FIND_BUFLEN);
        CopyOut(resolved.alias, aliasIfExists, VI_FIND_BUFLEN);
        return VI_SUCCESS;
    });
}

VI_EXPORT ViStatus VI_FUNC viOpen(ViSession sesn, ViConstRsrc rsrcName, ViAccessMode accessMode, ViUInt32 openTimeout,
                                  ViPSession vi) {
    // The steps run in a fixed order: clear the output, check the access mode, resolve the name,
    // pick a transport, open, lock if asked, register, then give the session its handle. Every
    // failure leaves *vi as VI_NULL.
    return With<ResourceManager>(sesn, [&](ResourceManager&) {
        if (vi == nullptr) {
            return VI_ERROR_INV_PARAMETER;
        }
        *vi = VI_NULL;
        if ((accessMode & ~kKnownAccessModes) != 0 || (accessMode & kLockModes) == kLockModes) {
            return VI_ERROR_INV_ACC_MODE;
        }
        ResolvedName resolved;
        if (const ViStatus status = Resolve(rsrcName, resolved); status != VI_SUCCESS) {
            return status;
        }
        const TransportOps* transport = FindTransport(resolved.address);
        if (transport == nullptr) {
            return VI_ERROR_RSRC_NFOUND;
        }
        auto session = std::make_shared<Session>(std::move(resolved.address), *transport);
        // Only errors stop the open. A warning from Open is not passed on, because success ends in
        // VI_SUCCESS.
        if (const ViStatus status = session->Open(openTimeout); status < VI_SUCCESS) {
            return status;
        }
        if (const ViAccessMode lockType = accessMode & kLockModes; lockType != VI_NO_LOCK) {
            std::string key;
            // Any failed lock, whatever its status, closes the session and is reported as
            // VI_ERROR_RSRC_LOCKED; the same timeout serves both the open and the lock.
            if (session->Lock(lockType, openTimeout, nullptr, key) < VI_SUCCESS) {
                session->Close();
                return VI_ERROR_RSRC_LOCKED;
            }
        }
        *vi = Objects().AddOwned(sesn, session);
        // If registration fails, the session opened above is closed before the error is returned.
        if (*vi == VI_NULL) {
            session->Close();
            return VI_ERROR_INV_OBJECT;
        }
        // Set only after registration, because only AddOwned knows the handle; the session's event
        // handlers are called with it.
        session->SetHandle(*vi);
        return VI_SUCCESS;
    });
}

VI_EXPORT ViStatus VI_FUNC viClose(ViObject vi) {
    return Guarded([&] {
        // A null handle gives only a warning.
        if (vi == VI_NULL) {
            return VI_WARN_NULL_OBJECT;
        }
        const std::vector<VisaObject> removed = Objects().Remove(vi);
        // Remove can return more than one object. Sessions among them are closed after they have
        // left the table, and other kinds are simply released.
        for (const VisaObject& object : removed) {
            if (const auto* session = std::get_if<std::shared_ptr<Session>>(&object)) {
                (*session)->Close();
            }
        }
        return removed.empty() ? VI_ERROR_INV_OBJECT : VI_SUCCESS;
    });
}

VI_EXPORT ViStatus VI_FUNC viWrite(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPUInt32 retCount) {
    return Transfer(vi, buf, count, retCount, &Session::Write);
}

VI_EXPORT ViStatus VI_FUNC viRead(ViSession vi, ViPBuf buf, ViUInt32 count, ViPUInt32 retCount) {
    return Transfer(vi, buf, count, retCount, &Session::Read);
}

VI_EXPORT ViStatus VI_FUNC viReadSTB(ViSession vi, ViPUInt16 status) {
    return With<Session>(vi, [&](Session& session) {
        ViUInt16 value = 0;
        if (status == nullptr) {
            return VI_ERROR_INV_PARAMETER;
        }
        // value is written back even when the read fails, 0 if the session never set it.
        const ViStatus result = session.ReadStatusByte(value);
        *status = value;
        return result;
    });
}

VI_EXPORT ViStatus VI_FUNC viClear(ViSession vi) { return OnSession(vi, &Session::Clear); }

VI_EXPORT ViStatus VI_FUNC viFlush(ViSession vi, ViUInt16 mask) { return OnSession(vi, &Session::Flush, mask); }

VI_EXPORT ViStatus VI_FUNC viAssertTrigger(ViSession vi, ViUInt16 protocol) {
    return OnSession(vi, &Session::AssertTrigger, protocol);
}

// The receive buffer has a fixed size and writes are not buffered: no size is
// taken, which the warning says.
VI_EXPORT ViStatus VI_FUNC viSetBuf(ViSession vi, ViUInt16 mask, ViUInt32) {
    // The size is ignored. A valid mask gets VI_WARN_NSUP_BUF, while mask 0 or an unknown bit gets
    // VI_ERROR_INV_MASK.
    return With<Session>(vi, [&](Session&) {
        return mask == 0 || (mask & ~kBufferFlags) != 0 ? VI_ERROR_INV_MASK : VI_WARN_NSUP_BUF;
    });
}

VI_EXPORT ViStatus VI_FUNC viLock(ViSession vi, ViAccessMode lockType, ViUInt32 timeout, ViConstString requestedKey,
                                  ViChar accessKey[]) {
    return With<Session>(vi, [&](Session& session) {
        std::string key;
        const ViStatus status = session.Lock(lockType, timeout, requestedKey, key);
        // The key is given back only for a shared lock that succeeded; an exclusive lock leaves
        // accessKey untouched.
        if (status >= VI_SUCCESS && lockType == VI_SHARED_LOCK) {
            CopyOut(key, accessKey, VI_FIND_BUFLEN);
        }
        return status;
    });
}

VI_EXPORT ViStatus VI_FUNC viUnlock(ViSession vi) { return OnSession(vi, &Session::Unlock); }

VI_EXPORT ViStatus VI_FUNC viStatusDesc(ViObject vi, ViStatus status, ViChar desc[]) {
    return Guarded([&] {
        // Any handle the table holds is enough, of whatever kind.
        if (!Objects().Contains(vi)) {
            return VI_ERROR_INV_OBJECT;
        }
        if (desc == nullptr) {
            return VI_ERROR_USER_BUF;
        }
        if (const StatusText* text = FindStatusText(status)) {
            CopyOut(std::string(text->name) + ": " + text->meaning, desc, kTextBufferSize);
            return VI_SUCCESS;
        }
        char unknown[64];
        // For example, status -1 is printed as "Unknown status 0xFFFFFFFF." and gives
        // VI_WARN_UNKNOWN_STATUS.
        std::snprintf(unknown, sizeof unknown, "Unknown status 0x%08X.", static_cast<unsigned>(status));
        CopyOut(unknown, desc, kTextBufferSize);
        return VI_WARN_UNKNOWN_STATUS;
    });
}

// Events and asynchronous transfers, on every class of resource.
VI_EXPORT ViStatus VI_FUNC viEnableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism,
                                         ViEventFilter context) {
    return With<Session>(vi, [&](Session& session) { return session.Events().Enable(eventType, mechanism, context); });
}

VI_EXPORT ViStatus VI_FUNC viDisableEvent(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return With<Session>(vi, [&](Session& session) { return session.Events().Disable(eventType, mechanism); });
}

VI_EXPORT ViStatus VI_FUNC viWaitOnEvent(ViSession vi, ViEventType inEventType, ViUInt32 timeout,
                                         ViPEventType outEventType, ViPEvent outContext) {
    // The outputs are cleared before the handle is checked, so they read zero and null after every
    // failure.
    if (outEventType != nullptr) {
        *outEventType = 0;
    }
    if (outContext != nullptr) {
        *outContext = VI_NULL;
    }
    return With<Session>(vi, [&](Session& session) {
        EventData event;
        const ViStatus status = session.Events().Wait(inEventType, timeout, event);
        // Warnings from Wait, such as VI_SUCCESS_QUEUE_NEMPTY or the overflow warning, still give
        // back the occurrence and are passed on.
        if (status < VI_SUCCESS) {
            return status;
        }
        if (outEventType != nullptr) {
            *outEventType = event.type;
        }
        // Without a place for the context, the occurrence is closed at once.
        if (outContext != nullptr) {
            *outContext = Objects().AddBeside(vi, std::make_shared<EventContext>(event));
        }
        return status;
    });
}

VI_EXPORT ViStatus VI_FUNC viDiscardEvents(ViSession vi, ViEventType eventType, ViUInt16 mechanism) {
    return With<Session>(vi, [&](Session& session) { return session.Events().Discard(eventType, mechanism); });
}

VI_EXPORT ViStatus VI_FUNC viInstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler, ViAddr userHandle) {
    return With<Session>(vi, [&](Session& session) { return session.Events().Install(eventType, handler, userHandle); });
}

VI_EXPORT ViStatus VI_FUNC viUninstallHandler(ViSession vi, ViEventType eventType, ViHndlr handler,
                                              ViAddr userHandle) {
    return With<Session>(vi,
                         [&](Session& session) { return session.Events().Uninstall(eventType, handler, userHandle); });
}

VI_EXPORT ViStatus VI_FUNC viReadAsync(ViSession vi, ViPBuf buf, ViUInt32 count, ViPJobId jobId) {
    return AsyncTransfer(vi, buf, count, jobId, &Session::ReadAsync);
}

VI_EXPORT ViStatus VI_FUNC viWriteAsync(ViSession vi, ViConstBuf buf, ViUInt32 count, ViPJobId jobId) {
    return AsyncTransfer(vi, buf, count, jobId, &Session::WriteAsync);
}

VI_EXPORT ViStatus VI_FUNC viTerminate(ViObject vi, ViUInt16 degree, ViJobId jobId) {
    return With<Session>(vi, [&](Session& session) {
        // Only a degree of VI_NULL is accepted.
        return degree != VI_NULL ? VI_ERROR_INV_DEGREE : session.Terminate(jobId);
    });
}

// No resource this library serves is on a GPIB bus of its own.
VI_EXPORT ViStatus VI_FUNC viGpibSendIFC(ViSession vi) {
    // Every call fails: a known handle gives VI_ERROR_NSUP_OPER, and any other handle
    // VI_ERROR_INV_OBJECT.
    return Guarded([&] { return WrongKind(vi); });
}

VI_EXPORT ViStatus VI_FUNC viGpibControlREN(ViSession vi, ViUInt16 mode) {
    return OnSession(vi, &Session::ControlRen, mode);
}

VI_EXPORT ViStatus VI_FUNC viSetAttribute(ViObject vi, ViAttr attribute, ViAttrState attrState) {
    return Guarded([&] {
        // A session is tried first, then a manager; any other kind, such as an event context or a
        // find list, gets VI_ERROR_NSUP_OPER.
        if (const auto session = Objects().Get<Session>(vi)) {
            return session->SetAttribute(attribute, attrState);
        }
        return With<ResourceManager>(vi, [&](ResourceManager& manager) {
            std::lock_guard lock(manager.mutex);
            // The value is stored only when every check passes, and under the manager's lock so
            // that a concurrent read sees either the old value or the new one.
            const ViStatus status = manager.attributes.CheckWrite(attribute, attrState);
            if (status == VI_SUCCESS) {
                manager.attributes.Define(attribute, attrState);
            }
            return status;
        });
    });
}

VI_EXPORT ViStatus VI_FUNC viGetAttribute(ViObject vi, ViAttr attribute, void* attrState) {
    return Guarded([&] {
        // The kinds are tried in turn: session, event context, then manager. A find list gets
        // VI_ERROR_NSUP_OPER.
        if (const auto session = Objects().Get<Session>(vi)) {
            return session->GetAttribute(attribute, attrState);
        }
        if (const auto event = Objects().Get<EventContext>(vi)) {
            return event->attributes.Read(attribute, attrState);
        }
        return With<ResourceManager>(vi, [&](ResourceManager& manager) {
            std::lock_guard lock(manager.mutex);
            return manager.attributes.Read(attribute, attrState);
        });
    });
}

}  // extern "C"
