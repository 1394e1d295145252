// TCPIP SOCKET resources: a raw TCP connection to host and port.
#include "Session.h"
#include "Transport.h"
#include "platform/Socket.h"

#include <array>
#include <limits>

namespace RuDad::Visa {
namespace {

using namespace RuDad::Platform;

constexpr std::array kSocketAttributes{
    // Nagle off: a command and its query go out as two small writes, and a delayed
    // acknowledgement would otherwise hold the second one back.
    AttributeSpec{VI_ATTR_TCPIP_NODELAY, AttrType::Boolean, true, VI_TRUE, 0, 1, 0},
    AttributeSpec{VI_ATTR_TCPIP_KEEPALIVE, AttrType::Boolean, true, VI_FALSE, 0, 1, 0},
    AttributeSpec{VI_ATTR_TCPIP_ADDR, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_HOSTNAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_PORT, AttrType::UInt16, false, 0, 0, 0, 0},
};

// The socket status each transfer result means to a VISA caller.
struct StatusMapping {
    SocketStatus socket;
    ViStatus open;
    ViStatus transfer;
};
constexpr std::array kStatusMappings{
    StatusMapping{SocketStatus::Ok, VI_SUCCESS, VI_SUCCESS},
    StatusMapping{SocketStatus::TimedOut, VI_ERROR_TMO, VI_ERROR_TMO},
    StatusMapping{SocketStatus::Closed, VI_ERROR_RSRC_NFOUND, VI_ERROR_CONN_LOST},
    StatusMapping{SocketStatus::NotFound, VI_ERROR_RSRC_NFOUND, VI_ERROR_IO},
    StatusMapping{SocketStatus::Refused, VI_ERROR_RSRC_NFOUND, VI_ERROR_CONN_LOST},
    StatusMapping{SocketStatus::Failed, VI_ERROR_RSRC_NFOUND, VI_ERROR_IO},
};

const StatusMapping& MappingOf(SocketStatus status) {
    for (const StatusMapping& mapping : kStatusMappings) {
        if (mapping.socket == status) {
            return mapping;
        }
    }
    return kStatusMappings.back();
}

// A socket that knows the session time-out its blocking receives were armed for.
class SocketLink final : public HandleLink<SocketHandle, CloseSocket> {
public:
    using HandleLink::HandleLink;

    // A value no Deadline::RemainingMs gives: the blocking receive is not used.
    static constexpr int kUnarmed = -2;
    int receiveTimeoutMs = kUnarmed;
};

SocketLink& SocketOf(Link& link) { return static_cast<SocketLink&>(link); }
SocketHandle HandleOf(Link& link) { return SocketOf(link).Get(); }

// The socket's own receive time-out runs on a coarse kernel timer that fires up
// to an eighth of a multi-second wait late, so it covers three quarters of the
// session's time-out; a precise poll waits out the rest of the read's time.
int BlockingPartMs(int timeoutMs) { return timeoutMs == kWaitForever ? kWaitForever : timeoutMs - timeoutMs / 4; }

// Arms the socket's blocking receives for the first wait of a read, which
// begins with all of the session's time-out. A time-out of 0 never waits, which
// only a poll can do.
void ArmReceiveTimeout(SocketLink& socket, const AttributeSet& attributes) {
    const auto timeoutMs = static_cast<ViUInt32>(attributes.Value(VI_ATTR_TMO_VALUE));
    int armed = SocketLink::kUnarmed;
    if (timeoutMs == VI_TMO_INFINITE) {
        armed = kWaitForever;
    } else if (timeoutMs > 0 && timeoutMs <= static_cast<ViUInt32>(std::numeric_limits<int>::max())) {
        armed = static_cast<int>(timeoutMs);
    }
    socket.receiveTimeoutMs = armed != SocketLink::kUnarmed && SetReceiveTimeout(socket.Get(), BlockingPartMs(armed))
                                  ? armed
                                  : SocketLink::kUnarmed;
}

ViStatus ApplyAttribute(Link& link, const AttributeSet& attributes, ViAttr id) {
    if (id == VI_ATTR_TMO_VALUE) {
        ArmReceiveTimeout(SocketOf(link), attributes);
        return VI_SUCCESS;
    }
    if (id != VI_ATTR_TCPIP_NODELAY && id != VI_ATTR_TCPIP_KEEPALIVE) {
        return VI_SUCCESS;
    }
    const SocketOption option = id == VI_ATTR_TCPIP_NODELAY ? SocketOption::NoDelay : SocketOption::KeepAlive;
    return SetSocketOption(HandleOf(link), option, attributes.Value(id) != VI_FALSE) ? VI_SUCCESS
                                                                                     : VI_ERROR_NSUP_ATTR_STATE;
}

ViStatus Open(const ResourceAddress& address, const Deadline& deadline, AttributeSet& attributes,
              const EventPoster&, std::unique_ptr<Link>& link) {
    const std::string& hostField = address.fields[0];
    const auto port = static_cast<std::uint16_t>(std::stoul(address.fields[1]));
    SocketHandle socket = kInvalidSocket;
    std::string peerAddress;
    const SocketStatus status = ConnectTcp(HostOfField(hostField), port, deadline.RemainingMs(), socket, peerAddress);
    if (status != SocketStatus::Ok) {
        return MappingOf(status).open;
    }
    link = std::make_unique<SocketLink>(socket);
    attributes.DefineText(VI_ATTR_TCPIP_ADDR, peerAddress);
    attributes.DefineText(VI_ATTR_TCPIP_HOSTNAME, hostField);
    attributes.Define(VI_ATTR_TCPIP_PORT, port);
    for (const ViAttr option : {VI_ATTR_TCPIP_NODELAY, VI_ATTR_TCPIP_KEEPALIVE, VI_ATTR_TMO_VALUE}) {
        ApplyAttribute(*link, attributes, option);
    }
    return VI_SUCCESS;
}

ViStatus Write(Link& link, const AttributeSet&, const ViByte* data, std::size_t count, const Deadline& deadline,
               std::size_t& sent) {
    return MappingOf(SendAll(HandleOf(link), data, count, deadline.RemainingMs(), sent)).transfer;
}

// While none of the read's time has gone, one blocking receive waits for the
// input, which usually comes long before the socket's receive time-out; later
// waits of the read, and the rest of its time after that time-out, poll with
// what is left.
ViStatus Receive(Link& link, const AttributeSet&, ViByte* data, std::size_t capacity, const Deadline& deadline, std::size_t& received) {
    SocketLink& socket = SocketOf(link);
    for (;;) {
        const int remainingMs = deadline.RemainingMs();
        SocketStatus status = SocketStatus::Ok;
        if (remainingMs == socket.receiveTimeoutMs) {
            status = ReceiveBlocking(socket.Get(), data, capacity, received);
            if (status == SocketStatus::TimedOut) {
                continue;
            }
        } else {
            status = ReceiveSome(socket.Get(), data, capacity, remainingMs, received);
        }
        if (status != SocketStatus::Ok || received > 0) {
            return MappingOf(status).transfer;
        }
    }
}

}  // namespace

const TransportOps kTcpSocketTransport{
    .interfaceKeyword = "TCPIP",
    .resourceClass = "SOCKET",
    .attributes = kSocketAttributes,
    .open = Open,
    .write = Write,
    .receive = Receive,
    .readStatusByte = Session::QueryStatusByte,
    .applyAttribute = ApplyAttribute,
};

}  // namespace RuDad::Visa
