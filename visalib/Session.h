// One open resource: its attributes, its transport link and the input that a
// read has received but not yet delivered. Safe to use from several threads;
// one operation runs at a time.
#pragma once

#include "Attributes.h"
#include "ResourceLock.h"
#include "ResourceName.h"
#include "Transport.h"
#include "visa.h"

#include <array>
#include <memory>
#include <mutex>
#include <string>

namespace RuDad::Visa {

class Session {
public:
    Session(ResourceAddress address, const TransportOps& transport);

    ViStatus Open(ViUInt32 openTimeoutMs);
    void Close();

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

    // A status-byte read for message-based resources in IEEE 488.2 strings mode:
    // sends "*STB?" and reads the number back. Called with the session in use.
    static ViStatus QueryStatusByte(Session& session, ViUInt16& status);
    // The open link, null when closed: for a transport's operations on the
    // session, which run with the session in use.
    Link* ActiveLink() { return link_.get(); }

private:
    struct ReadEnd {
        bool onTermChar;
        ViByte termChar;
        bool onEndIndicator;
    };

    ReadEnd ReadEndFromAttributes() const;
    // Whether this session may do I/O now: open, and not locked out by another session.
    ViStatus Usable() const;
    Deadline TimeoutDeadline() const;
    void DropInput();
    void DrainInput(const Deadline& deadline);
    ViStatus WriteBytes(const ViByte* data, std::size_t count, std::size_t& written);
    ViStatus ReadBytes(ViByte* data, std::size_t count, const ReadEnd& end, std::size_t& delivered);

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
};

}  // namespace RuDad::Visa
