// One open resource: its attributes, its transport link and the input that a
// read has received but not yet delivered. Safe to use from several threads;
// one operation runs at a time.
#pragma once

#include "Attributes.h"
#include "ResourceName.h"
#include "Transport.h"
#include "visa.h"

#include <array>
#include <memory>
#include <mutex>

namespace RuDad::Visa {

class Session {
public:
    Session(ResourceAddress address, const TransportOps& transport);

    ViStatus Open(ViUInt32 openTimeoutMs);
    void Close();

    ViStatus Write(const ViByte* data, ViUInt32 count, ViUInt32& written);
    ViStatus Read(ViByte* data, ViUInt32 count, ViUInt32& delivered);
    ViStatus ReadStatusByte(ViUInt16& status);
    // Drops input received but not yet read.
    ViStatus DiscardInput();
    ViStatus SetAttribute(ViAttr id, ViAttrState value);
    ViStatus GetAttribute(ViAttr id, void* out);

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
    ViStatus WriteBytes(const ViByte* data, std::size_t count, std::size_t& written);
    ViStatus ReadBytes(ViByte* data, std::size_t count, const ReadEnd& end, std::size_t& delivered);

    std::mutex mutex_;
    const ResourceAddress address_;
    const TransportOps& transport_;
    AttributeSet attributes_;
    std::unique_ptr<Link> link_;
    // Input received but not yet delivered: pending_[pendingStart_, pendingEnd_).
    // A fixed buffer, so that a read neither allocates nor clears one.
    std::array<ViByte, 4096> pending_;
    std::size_t pendingStart_ = 0;
    std::size_t pendingEnd_ = 0;
    // The last pending byte carries END (transports with inputEnded).
    bool pendingEnded_ = false;
};

}  // namespace RuDad::Visa
