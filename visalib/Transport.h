// The operations a transport (TCP socket, VXI-11, serial port) gives the session core.
// Each transport file fills one TransportOps table, naming the entries it has
// (the others stay null); the core calls only these.
#pragma once

#include "Attributes.h"
#include "Deadline.h"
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

struct TransportOps {
    const char* interfaceKeyword;  // as in ResourceAddress, e.g. "TCPIP"
    const char* resourceClass;     // e.g. "SOCKET"
    std::span<const AttributeSpec> attributes;

    // Opens the resource within the time-out. May define read-only attributes
    // (peer address...) and reads the configurable ones to set up the link.
    ViStatus (*open)(const ResourceAddress& address, const Deadline& deadline, AttributeSet& attributes,
                     std::unique_ptr<Link>& link);
    // Sends all of data unless the deadline passes; the transport adds what its
    // end-of-message attributes ask for.
    ViStatus (*write)(Link& link, const AttributeSet& attributes, const ViByte* data, std::size_t count,
                      const Deadline& deadline, std::size_t& sent);
    // Waits for input until the deadline and delivers what arrived (at least one byte
    // on success); VI_ERROR_TMO or VI_ERROR_CONN_LOST otherwise.
    ViStatus (*receive)(Link& link, ViByte* data, std::size_t capacity, const Deadline& deadline,
                        std::size_t& received);
    // Whether an input byte carries the interface's END indicator; null when it has none.
    bool (*isEndByte)(const AttributeSet& attributes, ViByte byte) = nullptr;
    // Reads the IEEE 488.2 status byte; null when the resource cannot.
    ViStatus (*readStatusByte)(Session& session, ViUInt16& status) = nullptr;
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
    // it drops its last exclusive lock. A device's lock is exclusive, so shared locks stay
    // among this process's sessions. Null when the device keeps no locks of its own.
    ViStatus (*lock)(Link& link, const Deadline& deadline) = nullptr;
    ViStatus (*unlock)(Link& link) = nullptr;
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
// USBTMC through libusb; built where PAE_VISA_USB is defined (Linux).
extern const TransportOps kUsbTransport;

}  // namespace RuDad::Visa
