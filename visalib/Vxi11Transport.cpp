// TCPIP INSTR resources: a VXI-11 link to a LAN instrument, or to a device
// behind a LAN/GPIB gateway ("gpib0,5"), over ONC RPC on TCP. The port mapper
// on port 111 names the core channel's port.
#include "LanSteps.h"
#include "OncRpc.h"
#include "Session.h"
#include "Transport.h"
#include "Vxi11Messages.h"
#include "platform/Socket.h"
#include "platform/SocketSteps.h"
#include "platform/Thread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>

namespace RuDad::Visa {
namespace {

using namespace RuDad::Platform;
using namespace LanSteps;
using OncRpc::Bytes;
using OncRpc::XdrReader;
using OncRpc::XdrWriter;

// How often the interrupt channel's thread looks whether its link is closing.
constexpr int kInterruptPollMs = 50;
// The longest call the interrupt channel takes: device_intr_srq and its handle.
constexpr std::size_t kMaxInterruptCall = 1024;
// The longest reply record taken: a read's data and the headers.
constexpr std::size_t kMaxReply = Vxi11::kMaxData + 1024;
// Sent when the device gives no maximum; the standard requires at least this.
constexpr std::uint32_t kSmallestRecvSize = 1024;

constexpr std::array kInstrAttributes{
    AttributeSpec{VI_ATTR_TCPIP_ADDR, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_HOSTNAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_DEVICE_NAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_IS_HISLIP, AttrType::Boolean, false, VI_FALSE, 0, 1, 0},
};

// The VISA status of each device error code.
struct DeviceErrorMapping {
    std::int32_t error;
    ViStatus status;
};
constexpr std::array kDeviceErrors{
    DeviceErrorMapping{Vxi11::kNoError, VI_SUCCESS},
    DeviceErrorMapping{Vxi11::kSyntaxError, VI_ERROR_IO},
    DeviceErrorMapping{Vxi11::kDeviceNotAccessible, VI_ERROR_RSRC_NFOUND},
    DeviceErrorMapping{Vxi11::kInvalidLink, VI_ERROR_CONN_LOST},
    DeviceErrorMapping{Vxi11::kParameterError, VI_ERROR_INV_PARAMETER},
    DeviceErrorMapping{Vxi11::kChannelNotEstablished, VI_ERROR_NSUP_OPER},
    DeviceErrorMapping{Vxi11::kOperationNotSupported, VI_ERROR_NSUP_OPER},
    DeviceErrorMapping{Vxi11::kOutOfResources, VI_ERROR_ALLOC},
    DeviceErrorMapping{Vxi11::kDeviceLocked, VI_ERROR_RSRC_LOCKED},
    DeviceErrorMapping{Vxi11::kNoLockHeld, VI_ERROR_SESN_NLOCKED},
    DeviceErrorMapping{Vxi11::kIoTimeout, VI_ERROR_TMO},
    DeviceErrorMapping{Vxi11::kIoError, VI_ERROR_IO},
    DeviceErrorMapping{Vxi11::kInvalidAddress, VI_ERROR_RSRC_NFOUND},
    DeviceErrorMapping{Vxi11::kAbort, VI_ERROR_ABORT},
    DeviceErrorMapping{Vxi11::kChannelAlreadyEstablished, VI_ERROR_NSUP_OPER},
};

ViStatus StatusOfDeviceError(std::int32_t error) {
    const auto found = std::find_if(kDeviceErrors.begin(), kDeviceErrors.end(),
                                    [&](const DeviceErrorMapping& m) { return m.error == error; });
    return found == kDeviceErrors.end() ? VI_ERROR_IO : found->status;
}

// A VISA time-out as the calls' io_timeout and lock_timeout carry it.
std::uint32_t TimeoutField(int remainingMs) {
    return remainingMs == kWaitForever ? 0xFFFFFFFFu : static_cast<std::uint32_t>(remainingMs);
}

// One TCP connection carrying RPC calls, one at a time. A reply is matched to
// its call by the transaction id, so a late reply to a call that timed out is
// dropped, never taken for the answer to a later one.
class RpcConnection {
public:
    RpcConnection(SocketHandle socket, std::uint32_t program, std::uint32_t version)
        : socket_(socket), program_(program), version_(version), records_(kMaxReply) {}
    ~RpcConnection() { CloseSocket(socket_); }
    RpcConnection(const RpcConnection&) = delete;
    RpcConnection& operator=(const RpcConnection&) = delete;

    bool Lost() const { return lost_; }
    SocketHandle Socket() const { return socket_; }

    // Calls the procedure and reads its results into result, waiting up to
    // waitMs for the reply. The data a result views lives until the next call.
    template <typename Params, typename Result>
    ViStatus Call(std::uint32_t procedure, const Params& params, Result& result, int waitMs) {
        XdrReader reader = XdrReader(std::span<const std::uint8_t>{});
        const ViStatus status = Exchange(procedure, params, waitMs, reader);
        if (status != VI_SUCCESS) {
            return status;
        }
        ReadResult(reader, result);
        return reader.Ok() ? VI_SUCCESS : VI_ERROR_IO;
    }

private:
    template <typename Params>
    ViStatus Exchange(std::uint32_t procedure, const Params& params, int waitMs, XdrReader& results) {
        if (lost_) {
            return VI_ERROR_CONN_LOST;
        }
        const auto start = SocketSteps::Clock::now();
        const std::uint32_t xid = ++lastXid_;
        call_.Clear();
        OncRpc::BeginCall(call_, {xid, program_, version_, procedure});
        WriteParams(call_, params);
        OncRpc::FrameRecord(call_.Data(), framed_);
        if (const ViStatus sent = SendWhole(socket_, framed_, waitMs, lost_); sent != VI_SUCCESS) {
            return sent;
        }
        for (;;) {
            switch (records_.Next(reply_)) {
            case OncRpc::RecordReader::Result::TooLarge:
                lost_ = true;
                return VI_ERROR_IO;
            case OncRpc::RecordReader::Result::Record: {
                results = XdrReader(reply_);
                OncRpc::ReplyHeader header;
                if (!OncRpc::ReadReply(results, header) || header.xid != xid) {
                    continue;
                }
                if (!header.accepted || header.status != OncRpc::AcceptStatus::Success) {
                    return header.status == OncRpc::AcceptStatus::ProcedureUnavailable ? VI_ERROR_NSUP_OPER
                                                                                       : VI_ERROR_IO;
                }
                return VI_SUCCESS;
            }
            case OncRpc::RecordReader::Result::NeedMore:
                if (const ViStatus status = ReceiveInto(socket_, waitMs, start, lost_,
                                                        [this](auto bytes) { records_.Feed(bytes); });
                    status != VI_SUCCESS) {
                    return status;
                }
                break;
            }
        }
    }

    template <typename Params>
    static void WriteParams(XdrWriter& writer, const Params& params) {
        if constexpr (std::is_same_v<Params, OncRpc::PortMapping>) {
            OncRpc::WriteMapping(writer, params);
        } else if constexpr (std::is_same_v<Params, std::int32_t>) {
            writer.I32(params);
        } else if constexpr (std::is_same_v<Params, std::monostate>) {
            // A procedure without arguments.
        } else {
            Vxi11::Write(writer, params);
        }
    }

    template <typename Result>
    static void ReadResult(XdrReader& reader, Result& result) {
        if constexpr (std::is_same_v<Result, std::uint32_t>) {
            result = reader.U32();
        } else {
            Vxi11::Read(reader, result);
        }
    }

    SocketHandle socket_;
    std::uint32_t program_;
    std::uint32_t version_;
    OncRpc::RecordReader records_;
    // Kept from call to call, so that a call allocates nothing once they have grown.
    XdrWriter call_;
    Bytes framed_;
    Bytes reply_;
    std::uint32_t lastXid_ = 0;
    bool lost_ = false;
};

// The link's interrupt channel: a listener of its own that the device connects
// to, on a thread that turns each device_intr_srq into a service request of the
// session. The thread only posts; it never touches the link.
class InterruptServer {
public:
    InterruptServer(SocketHandle listener, EventPoster events)
        : listener_(listener), events_(std::move(events)), thread_(std::in_place, [this] { Serve(); }) {}
    ~InterruptServer() {
        stop_ = true;
        thread_.reset();
        CloseSocket(listener_);
    }
    InterruptServer(const InterruptServer&) = delete;
    InterruptServer& operator=(const InterruptServer&) = delete;

private:
    void Serve() {
        while (!stop_) {
            SocketHandle connection = kInvalidSocket;
            if (AcceptWithin(listener_, kInterruptPollMs, connection) == SocketStatus::Ok) {
                ServeConnection(connection);
                CloseSocket(connection);
            }
        }
    }

    // Takes the device's calls until it closes the connection or the link closes.
    void ServeConnection(SocketHandle connection) {
        OncRpc::RecordReader records(kMaxInterruptCall);
        Bytes record;
        while (!stop_) {
            std::uint8_t buffer[512];
            std::size_t received = 0;
            const SocketStatus status = ReceiveSome(connection, buffer, sizeof buffer, kInterruptPollMs, received);
            if (status == SocketStatus::TimedOut) {
                continue;
            }
            if (status != SocketStatus::Ok) {
                return;
            }
            records.Feed({buffer, received});
            OncRpc::RecordReader::Result next;
            while ((next = records.Next(record)) == OncRpc::RecordReader::Result::Record) {
                Answer(connection, record);
            }
            if (next == OncRpc::RecordReader::Result::TooLarge) {
                return;
            }
        }
    }

    void Answer(SocketHandle connection, const Bytes& record) {
        XdrReader reader(record);
        OncRpc::CallHeader call;
        if (!OncRpc::ReadCall(reader, call)) {
            return;
        }
        const bool srq = call.program == Vxi11::kInterruptProgram && call.procedure == Vxi11::kDeviceIntrSrq;
        if (srq) {
            events_.Post(VI_EVENT_SERVICE_REQ);
        }
        const XdrWriter reply = OncRpc::BeginReply(
            call.xid, srq ? OncRpc::AcceptStatus::Success : OncRpc::AcceptStatus::ProcedureUnavailable);
        const Bytes framed = OncRpc::FrameRecord(reply.Data());
        std::size_t sent = 0;
        SendAll(connection, framed.data(), framed.size(), kReplyGraceMs, sent);
    }

    SocketHandle listener_;
    EventPoster events_;
    std::atomic<bool> stop_ = false;
    std::optional<WorkerThread> thread_;
};

// The core channel and the device link opened on it, with its interrupt channel
// when the device offers one.
class Vxi11Link final : public Link {
public:
    explicit Vxi11Link(SocketHandle socket) : core(socket, Vxi11::kCoreProgram, Vxi11::kVersion) {}
    ~Vxi11Link() override {
        if (interrupts && !core.Lost()) {
            Vxi11::DeviceError reply;
            core.Call(Vxi11::kDestroyInterruptChannel, std::monostate{}, reply, kReplyGraceMs);
        }
        interrupts.reset();
        if (linkOpen && !core.Lost()) {
            Vxi11::DeviceError reply;
            core.Call(Vxi11::kDestroyLink, linkId, reply, kReplyGraceMs);
        }
    }


    RpcConnection core;
    std::int32_t linkId = 0;
    bool linkOpen = false;
    std::uint32_t maxRecvSize = kSmallestRecvSize;
    bool inputEnded = false;
    std::unique_ptr<InterruptServer> interrupts;
};

Vxi11Link& Vxi11Of(Link& link) { return static_cast<Vxi11Link&>(link); }

// The core channel's TCP port from the host's port mapper, and the numeric
// address that answered, so that the core channel needs no second look-up.
ViStatus LookUpCorePort(const std::string& host, const Deadline& deadline, std::string& peer, std::uint16_t& port) {
    SocketHandle socket = kInvalidSocket;
    const SocketStatus connected = ConnectTcp(host, OncRpc::kPortmapPort, OpenWaitMs(deadline), socket, peer);
    if (connected != SocketStatus::Ok) {
        return OpenStatus(connected);
    }
    RpcConnection portmapper(socket, OncRpc::kPortmapProgram, OncRpc::kPortmapVersion);
    std::uint32_t found = 0;
    const ViStatus status =
        portmapper.Call(OncRpc::kPmapGetPort,
                        OncRpc::PortMapping{Vxi11::kCoreProgram, Vxi11::kVersion, OncRpc::kProtocolTcp, 0}, found,
                        OpenWaitMs(deadline));
    if (status != VI_SUCCESS) {
        return OpenStatus(status);
    }
    if (found == 0 || found > 0xFFFF) {
        return VI_ERROR_RSRC_NFOUND;
    }
    port = static_cast<std::uint16_t>(found);
    return VI_SUCCESS;
}

// Asks the device to call a listener of the link's own with its service requests
// (create_intr_chan, device_enable_srq). A device that has no interrupt channel,
// or cannot reach back, leaves the link without service requests.
void SetUpServiceRequests(Vxi11Link& vxi11, const EventPoster& events, const Deadline& deadline) {
    SocketHandle listener = kInvalidSocket;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (ListenBeside(vxi11.core.Socket(), listener, address, port) != SocketStatus::Ok) {
        return;
    }
    auto interrupts = std::make_unique<InterruptServer>(listener, events);
    Vxi11::DeviceError created;
    if (vxi11.core.Call(Vxi11::kCreateInterruptChannel, Vxi11::RemoteFunc{address, port}, created,
                        OpenWaitMs(deadline)) != VI_SUCCESS ||
        created.error != Vxi11::kNoError) {
        return;
    }
    vxi11.interrupts = std::move(interrupts);
    // The handle names the link; the channel is the link's own, so it is not looked up.
    std::array<std::uint8_t, 4> handle{};
    std::memcpy(handle.data(), &vxi11.linkId, handle.size());
    Vxi11::DeviceError enabled;
    vxi11.core.Call(Vxi11::kDeviceEnableSrq, Vxi11::EnableSrqParms{vxi11.linkId, true, handle}, enabled,
                    OpenWaitMs(deadline));
}

ViStatus Open(const ResourceAddress& address, const Deadline& deadline, AttributeSet& attributes,
              const EventPoster& events, std::unique_ptr<Link>& link) {
    const std::string host = HostOfField(address.fields[0]);
    const std::string& device = address.fields[1];
    std::string mapperAddress;
    std::uint16_t port = 0;
    if (const ViStatus status = LookUpCorePort(host, deadline, mapperAddress, port); status != VI_SUCCESS) {
        return status;
    }
    SocketHandle socket = kInvalidSocket;
    std::string peerAddress;
    const SocketStatus connected = ConnectTcp(mapperAddress, port, OpenWaitMs(deadline), socket, peerAddress);
    if (connected != SocketStatus::Ok) {
        return OpenStatus(connected);
    }
    auto vxi11 = std::make_unique<Vxi11Link>(socket);
    Vxi11::CreateLinkResp created;
    const Vxi11::CreateLinkParms parms{0, false, 0, device};
    const ViStatus status = vxi11->core.Call(Vxi11::kCreateLink, parms, created, OpenWaitMs(deadline));
    if (status != VI_SUCCESS) {
        return OpenStatus(status);
    }
    if (created.error != Vxi11::kNoError) {
        return created.error == Vxi11::kDeviceLocked ? VI_ERROR_RSRC_LOCKED : VI_ERROR_RSRC_NFOUND;
    }
    vxi11->linkId = created.link;
    vxi11->linkOpen = true;
    vxi11->maxRecvSize = std::max(created.maxRecvSize, kSmallestRecvSize);
    SetUpServiceRequests(*vxi11, events, deadline);
    attributes.DefineText(VI_ATTR_TCPIP_ADDR, peerAddress);
    attributes.DefineText(VI_ATTR_TCPIP_HOSTNAME, address.fields[0]);
    attributes.DefineText(VI_ATTR_TCPIP_DEVICE_NAME, device);
    link = std::move(vxi11);
    return VI_SUCCESS;
}

// The data goes in pieces the device takes; the last carries END when the session sends it.
ViStatus Write(Link& link, const AttributeSet& attributes, const ViByte* data, std::size_t count,
               const Deadline& deadline, std::size_t& sent) {
    Vxi11Link& vxi11 = Vxi11Of(link);
    const bool sendEnd = attributes.Value(VI_ATTR_SEND_END_EN) != VI_FALSE;
    sent = 0;
    do {
        const std::size_t piece = std::min<std::size_t>(count - sent, vxi11.maxRecvSize);
        const bool last = sent + piece == count;
        const std::uint32_t timeout = TimeoutField(deadline.RemainingMs());
        const Vxi11::WriteParms parms{vxi11.linkId, timeout, timeout, last && sendEnd ? Vxi11::kFlagEnd : 0,
                                      {data + sent, piece}};
        Vxi11::WriteResp written;
        const ViStatus status =
            vxi11.core.Call(Vxi11::kDeviceWrite, parms, written, ReplyWaitMs(deadline.RemainingMs()));
        if (status != VI_SUCCESS) {
            return status;
        }
        sent += std::min<std::size_t>(written.size, piece);
        if (written.error != Vxi11::kNoError) {
            return StatusOfDeviceError(written.error);
        }
    } while (sent < count);
    return VI_SUCCESS;
}

// One device_read for at most capacity bytes; the device stops at the
// termination character when the session reads up to it.
ViStatus Receive(Link& link, const AttributeSet& attributes, ViByte* data, std::size_t capacity,
                 const Deadline& deadline, std::size_t& received) {
    Vxi11Link& vxi11 = Vxi11Of(link);
    const bool termCharEnabled = attributes.Value(VI_ATTR_TERMCHAR_EN) != VI_FALSE;
    received = 0;
    vxi11.inputEnded = false;
    for (;;) {
        const std::uint32_t timeout = TimeoutField(deadline.RemainingMs());
        const Vxi11::ReadParms parms{vxi11.linkId,
                                     static_cast<std::uint32_t>(capacity),
                                     timeout,
                                     timeout,
                                     termCharEnabled ? Vxi11::kFlagTermCharSet : 0,
                                     static_cast<std::uint8_t>(attributes.Value(VI_ATTR_TERMCHAR))};
        Vxi11::ReadResp reply;
        const ViStatus status =
            vxi11.core.Call(Vxi11::kDeviceRead, parms, reply, ReplyWaitMs(deadline.RemainingMs()));
        if (status != VI_SUCCESS) {
            return status;
        }
        if (reply.data.size() > capacity) {
            return VI_ERROR_IO;
        }
        std::memcpy(data, reply.data.data(), reply.data.size());
        received = reply.data.size();
        if (reply.error != Vxi11::kNoError && received == 0) {
            return StatusOfDeviceError(reply.error);
        }
        vxi11.inputEnded = (reply.reason & Vxi11::kReasonEnd) != 0;
        if (received > 0) {
            return VI_SUCCESS;
        }
        if (deadline.RemainingMs() == 0) {
            return VI_ERROR_TMO;
        }
    }
}

bool InputEnded(Link& link) { return Vxi11Of(link).inputEnded; }

// A call on the device link within the deadline that answers a device error
// first; its parameters get the link id.
template <typename Params, typename Result>
ViStatus DeviceCall(Link& link, std::uint32_t procedure, Params params, const Deadline& deadline, Result& result) {
    Vxi11Link& vxi11 = Vxi11Of(link);
    if constexpr (std::is_same_v<Params, std::int32_t>) {
        params = vxi11.linkId;
    } else {
        params.link = vxi11.linkId;
    }
    if constexpr (std::is_same_v<Params, Vxi11::GenericParms>) {
        params.lockTimeout = params.ioTimeout = TimeoutField(deadline.RemainingMs());
    }
    const ViStatus status = vxi11.core.Call(procedure, params, result, ReplyWaitMs(deadline.RemainingMs()));
    return status != VI_SUCCESS ? status : StatusOfDeviceError(result.error);
}

// The session's time-out, for the calls the session core gives no deadline.
Deadline SessionDeadline(const AttributeSet& attributes) {
    return Deadline(static_cast<ViUInt32>(attributes.Value(VI_ATTR_TMO_VALUE)));
}

ViStatus ReadStatusByte(Session& session, const AttributeSet& attributes, ViUInt16& status) {
    Vxi11::ReadStbResp reply;
    const ViStatus result = DeviceCall(*session.ActiveLink(), Vxi11::kDeviceReadStb, Vxi11::GenericParms{},
                                       SessionDeadline(attributes), reply);
    status = reply.stb;
    return result;
}

template <std::uint32_t Procedure>
ViStatus GenericCall(Link& link, const AttributeSet&, const Deadline& deadline) {
    Vxi11::DeviceError reply;
    return DeviceCall(link, Procedure, Vxi11::GenericParms{}, deadline, reply);
}

// A LAN device has no REN line of its own: only the modes that put this one device
// in its remote or local state have a call. A gateway's device_remote addresses the
// device with REN asserted but sends no local lockout.
ViStatus RemoteLocal(Link& link, ViUInt16 mode, const Deadline& deadline) {
    Vxi11::DeviceError reply;
    switch (mode) {
    case VI_GPIB_REN_ASSERT_ADDRESS:
        return DeviceCall(link, Vxi11::kDeviceRemote, Vxi11::GenericParms{}, deadline, reply);
    case VI_GPIB_REN_DEASSERT_GTL:
    case VI_GPIB_REN_ADDRESS_GTL:
        return DeviceCall(link, Vxi11::kDeviceLocal, Vxi11::GenericParms{}, deadline, reply);
    default:
        return VI_ERROR_NSUP_MODE;
    }
}

// Waits for another link's lock until the deadline of the caller's viLock; a
// lock still held then is viLock's time-out.
ViStatus Lock(Link& link, const Deadline& deadline) {
    const std::uint32_t lockTimeout = TimeoutField(deadline.RemainingMs());
    Vxi11::DeviceError reply;
    const Vxi11::LockParms parms{0, lockTimeout > 0 ? Vxi11::kFlagWaitLock : 0, lockTimeout};
    const ViStatus status = DeviceCall(link, Vxi11::kDeviceLock, parms, deadline, reply);
    return status == VI_ERROR_RSRC_LOCKED ? VI_ERROR_TMO : status;
}

ViStatus Unlock(Link& link, const AttributeSet& attributes) {
    Vxi11::DeviceError reply;
    return DeviceCall(link, Vxi11::kDeviceUnlock, std::int32_t{0}, SessionDeadline(attributes), reply);
}

constexpr std::array kInstrEvents{VI_EVENT_SERVICE_REQ};

}  // namespace

const TransportOps kVxi11Transport{
    .interfaceKeyword = "TCPIP",
    .resourceClass = "INSTR",
    .attributes = kInstrAttributes,
    .events = kInstrEvents,
    .open = Open,
    .write = Write,
    .receive = Receive,
    .readStatusByte = ReadStatusByte,
    .clear = GenericCall<Vxi11::kDeviceClear>,
    .trigger = GenericCall<Vxi11::kDeviceTrigger>,
    .remoteLocal = RemoteLocal,
    .lock = Lock,
    .unlock = Unlock,
    .inputEnded = InputEnded,
};

}  // namespace RuDad::Visa
