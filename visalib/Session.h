// One open resource: its attributes, its transport link, the input that a
// read has received but not yet delivered, its events and its asynchronous
// transfers. Safe to use from several threads; one operation runs at a time.
#pragma once

#include "Attributes.h"
#include "Events.h"
#include "ResourceLock.h"
#include "ResourceName.h"
#include "Transport.h"
#include "visa.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RuDad::Visa {

class Session {
public:
    Session(ResourceAddress address, const TransportOps& transport);
    ~Session();

    ViStatus Open(ViUInt32 openTimeoutMs);
    // The handle the session is registered under, which its handlers get.
    void SetHandle(ViSession handle) { events_->SetSessionHandle(handle); }
    // Ends the asynchronous transfers (without their completion events) and the
    // events, then the link.
    void Close();
    SessionEvents& Events() { return *events_; }

    ViStatus Write(const ViByte* data, ViUInt32 count, ViUInt32& written);
    ViStatus Read(ViByte* data, ViUInt32 count, ViUInt32& delivered);
    ViStatus ReadStatusByte(ViUInt16& status);
    ViStatus SetAttribute(ViAttr id, ViAttrState value);
    ViStatus GetAttribute(ViAttr id, void* out);

    // viClear: drops the input received or waiting, then the transport's device clear.
    ViStatus Clear();
    // viFlush: writes are unbuffered, so only input has anything to drop: the read
    // buffer's flags drop what the session has received, the low-level receive
    // buffer's also what waits in the connection.
    ViStatus Flush(ViUInt16 mask);
    ViStatus AssertTrigger(ViUInt16 protocol);
    // viGpibControlREN: the transport's remote/local control.
    ViStatus ControlRen(ViUInt16 mode);
    // viLock and viUnlock among the sessions of this resource in the process; an
    // exclusive lock also on the device, where the transport keeps device locks.
    ViStatus Lock(ViAccessMode type, ViUInt32 timeoutMs, const char* requestedKey, std::string& grantedKey);
    ViStatus Unlock();
    // viReadAsync and viWriteAsync: the transfer runs on a thread of its own and ends
    // with VI_EVENT_IO_COMPLETION; the caller's buffer must live until then.
    ViStatus ReadAsync(ViByte* data, ViUInt32 count, ViJobId& jobId);
    ViStatus WriteAsync(const ViByte* data, ViUInt32 count, ViJobId& jobId);
    // viTerminate: aborts one transfer, or all with VI_NULL; each ends with VI_ERROR_ABORT.
    ViStatus Terminate(ViJobId jobId);

    // A status-byte read for message-based resources: sends "*STB?" and reads the
    // number back, whatever the protocol attribute says. Called with the session in use.
    static ViStatus QueryStatusByte(Session& session, const AttributeSet& attributes, ViUInt16& status);
    // The same in VI_PROT_4882_STRS mode only, VI_ERROR_NSUP_OPER otherwise.
    static ViStatus QueryStatusByteIn4882Mode(Session& session, const AttributeSet& attributes, ViUInt16& status);
    // The open link, null when closed: for a transport's operations on the
    // session, which run with the session in use.
    Link* ActiveLink() { return link_.get(); }

private:
    struct ReadEnd {
        bool onTermChar;
        ViByte termChar;
        bool onEndIndicator;
    };

    struct AsyncJob {
        ViJobId id = 0;
        std::atomic<bool> abort = false;
        std::atomic<bool> done = false;
        std::thread thread;
    };

    ReadEnd ReadEndFromAttributes() const;
    ViStatus StartAsync(bool read, ViByte* data, ViUInt32 count, ViJobId& jobId);
    void RunAsync(AsyncJob& job, bool read, ViByte* data, ViUInt32 count);
    // Aborts and joins every transfer; none starts after.
    void StopAsync();
    // Whether this session may do I/O now: open, and not locked out by another session.
    ViStatus Usable() const;
    Deadline TimeoutDeadline() const;
    void DropInput();
    void DrainInput(const Deadline& deadline, ViUInt32 quietMs);
    ViStatus WriteBytes(const ViByte* data, std::size_t count, std::size_t& written);
    // abort, when given, ends the read with VI_ERROR_ABORT soon after it is set.
    ViStatus ReadBytes(ViByte* data, std::size_t count, const ReadEnd& end, std::size_t& delivered,
                       const std::atomic<bool>* abort = nullptr);

    std::mutex mutex_;
    const ResourceAddress address_;
    const TransportOps& transport_;
    AttributeSet attributes_;
    std::unique_ptr<Link> link_;
    const std::shared_ptr<ResourceLock> lock_;
    // Input received but not yet delivered: pending_[pendingStart_, pendingEnd_).
    // A fixed buffer, so that a read neither allocates nor clears one.
    std::array<ViByte, 4096> pending_;
    std::size_t pendingStart_ = 0;
    std::size_t pendingEnd_ = 0;
    // The last pending byte carries END (transports with inputEnded).
    bool pendingEnded_ = false;
    const std::shared_ptr<SessionEvents> events_;
    std::mutex jobsMutex_;
    std::vector<std::shared_ptr<AsyncJob>> jobs_;
    bool closing_ = false;
};

}  // namespace RuDad::Visa
