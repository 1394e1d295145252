// The operations a transport (TCP socket, VXI-11, serial port) gives the session core.
// Each transport file fills one TransportOps table, naming the entries it has
// (the others stay null); the core calls only these. A transport raises events
// (a device's service request) through the EventPoster its open gets.
#pragma once

#include "Attributes.h"
#include "Deadline.h"
#include "Events.h"
#include "ResourceName.h"
#include "visa.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace RuDad::Visa {

class Session;

// A transport's open connection; destroying it closes the connection.
class Link {
public:
    virtual ~Link() = default;
};

// A link that is one operating-system handle, released with Release.
template <typename Handle, void (*Release)(Handle)>
class HandleLink : public Link {
public:
    explicit HandleLink(Handle handle) : handle_(handle) {}
    ~HandleLink() override { Release(handle_); }
    HandleLink(const HandleLink&) = delete;
    HandleLink& operator=(const HandleLink&) = delete;

    Handle Get() const { return handle_; }

private:
    Handle handle_;
};

// The one way a transport delivers an event its link raises to the session that
// opened it: a service request that a VXI-11 interrupt channel, a USB interrupt-IN
// packet or a HiSLIP AsyncServiceRequest brings. Post(VI_EVENT_SERVICE_REQ) queues
// it or hands it to the session's handler thread, as the session enabled the type
// (a type not enabled is dropped). Safe to call from any thread, a listener's own
// included, while the session reads or writes, and after the session has closed
// (then it does nothing); it never runs a handler on the caller's thread. Copies
// share the session. A type must be in the table's events to be enabled at all.
class EventPoster {
public:
    EventPoster() = default;
    explicit EventPoster(std::weak_ptr<SessionEvents> events) : events_(std::move(events)) {}

    void Post(ViEventType type) const {
        if (const auto events = events_.lock()) {
            events->Post(EventData{type});
        }
    }

private:
    std::weak_ptr<SessionEvents> events_;
};

struct TransportOps {
    const char* interfaceKeyword;  // as in ResourceAddress, e.g. "TCPIP"
    const char* resourceClass;     // e.g. "SOCKET"
    std::span<const AttributeSpec> attributes;
    // Whether this transport serves an address of its keyword and class; null: every one.
    // Checked in the order of the transport list, so a narrower transport comes first.
    bool (*serves)(const ResourceAddress& address) = nullptr;
    // The event types this class raises through its EventPoster (VI_EVENT_SERVICE_REQ),
    // beyond those every session has (I/O completion, exception).
    std::span<const ViEventType> events = {};

    // Opens the resource within the time-out. May define read-only attributes
    // (peer address...) and reads the configurable ones to set up the link; keeps
    // the poster when its link raises events.
    ViStatus (*open)(const ResourceAddress& address, const Deadline& deadline, AttributeSet& attributes,
                     const EventPoster& events, std::unique_ptr<Link>& link);
    // Sends all of data unless the deadline passes; the transport adds what its
    // end-of-message attributes ask for.
    ViStatus (*write)(Link& link, const AttributeSet& attributes, const ViByte* data, std::size_t count,
                      const Deadline& deadline, std::size_t& sent);
    // Waits for input until the deadline and delivers what arrived (at least one byte
    // on success, or none with the END indicator where inputEnded marks it apart from
    // the data); VI_ERROR_TMO or VI_ERROR_CONN_LOST otherwise.
    ViStatus (*receive)(Link& link, const AttributeSet& attributes, ViByte* data, std::size_t capacity,
                        const Deadline& deadline, std::size_t& received);
    // Whether an input byte carries the interface's END indicator; null when it has none.
    bool (*isEndByte)(const AttributeSet& attributes, ViByte byte) = nullptr;
    // Reads the IEEE 488.2 status byte, with the session in use; null when the resource cannot.
    ViStatus (*readStatusByte)(Session& session, const AttributeSet& attributes, ViUInt16& status) = nullptr;
    // Applies a changed attribute to the open link; null when nothing needs applying.
    ViStatus (*applyAttribute)(Link& link, const AttributeSet& attributes, ViAttr id) = nullptr;
    // The resources of this kind that the configuration names, for viFindRsrc; may be null.
    std::vector<std::string> (*configuredResources)() = nullptr;
    // viClear's device clear, after the session has dropped its unread input; null when
    // the interface has no clear message of its own, and the input waiting is discarded.
    ViStatus (*clear)(Link& link, const AttributeSet& attributes, const Deadline& deadline) = nullptr;
    // viAssertTrigger's software trigger; null when the session core sends the IEEE 488.2
    // "*TRG" string (in VI_PROT_4882_STRS mode only).
    ViStatus (*trigger)(Link& link, const AttributeSet& attributes, const Deadline& deadline) = nullptr;
    // viGpibControlREN with a valid mode: puts the device in its remote or local state;
    // VI_ERROR_NSUP_MODE for a mode the interface cannot carry out. Null when the
    // resource has no remote/local state to control.
    ViStatus (*remoteLocal)(Link& link, ViUInt16 mode, const Deadline& deadline) = nullptr;
    // Called when a session takes its first exclusive lock, after the locks among this
    // process's sessions, waiting for the device's lock until the viLock deadline; and when
    // it drops its last exclusive lock. Null when the device keeps no locks of its own.
    ViStatus (*lock)(Link& link, const Deadline& deadline) = nullptr;
    ViStatus (*unlock)(Link& link, const AttributeSet& attributes) = nullptr;
    // For devices that keep shared locks too: called when a session takes its first shared
    // lock, with the access key granted; unlock gives it back when the session drops its
    // last lock. Null when shared locks stay among this process's sessions.
    ViStatus (*lockShared)(Link& link, const std::string& key, const Deadline& deadline) = nullptr;
    // For interfaces that mark the end of a message rather than a byte: whether
    // the input last received ends with the END indicator. Null otherwise.
    bool (*inputEnded)(Link& link) = nullptr;
};

// The transport that serves an address, null when none does.
const TransportOps* FindTransport(const ResourceAddress& address);
// All transports, for searching.
std::span<const TransportOps* const> AllTransports();

extern const TransportOps kTcpSocketTransport;
extern const TransportOps kSerialTransport;
extern const TransportOps kVxi11Transport;
extern const TransportOps kHislipTransport;
// USBTMC through libusb; built where PAE_VISA_USB is defined (Linux).
extern const TransportOps kUsbTransport;

}  // namespace RuDad::Visa
