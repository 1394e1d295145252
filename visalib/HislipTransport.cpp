// TCPIP INSTR resources named "hislipN[,port]": a HiSLIP session of two TCP
// connections to the instrument (port 4880 unless the name gives one). Data,
// triggers and the device clear's end travel on the synchronous connection;
// status, locks, remote/local control, the maximum message size and the
// device clear's start on the asynchronous one, where service requests arrive.
#include "Hislip.h"
#include "LanSteps.h"
#include "Session.h"
#include "Transport.h"
#include "platform/Socket.h"
#include "platform/SocketSteps.h"
#include "platform/Thread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>

namespace RuDad::Visa {
namespace {

using namespace RuDad::Platform;
using namespace LanSteps;
using Hislip::Bytes;
using Hislip::Message;
using Hislip::MessageType;

constexpr std::array<char, 2> kVendorId{'P', 'A'};
constexpr ViAttrState kDefaultMaxMessageKb = 1024;
// The largest maximum message size offered: what one message from the server may make us hold.
constexpr ViAttrState kLargestMaxMessageKb = 64 * 1024;
// The replies on the asynchronous connection have no payload worth more than this.
constexpr std::uint64_t kMaxAsyncPayload = 4096;
// The server's maximum message size until it gives its own, at open.
constexpr std::uint64_t kSmallestMessage = 272;
// How often the asynchronous connection's reader looks whether its link is closing.
constexpr int kReaderPollMs = 50;
// The most answers held for no request: a server sending more has gone astray.
constexpr std::size_t kMaxHeldAnswers = 16;

constexpr std::array kHislipAttributes{
    AttributeSpec{VI_ATTR_TCPIP_ADDR, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_HOSTNAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_DEVICE_NAME, AttrType::Text, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_IS_HISLIP, AttrType::Boolean, false, VI_TRUE, 0, 1, 0},
    AttributeSpec{VI_ATTR_TCPIP_HISLIP_VERSION, AttrType::UInt32, false, 0, 0, 0, 0},
    AttributeSpec{VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, AttrType::Boolean, true, VI_FALSE, 0, 1, 0},
    AttributeSpec{VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB, AttrType::UInt32, true, kDefaultMaxMessageKb, 1,
                  kLargestMaxMessageKb, 0},
};

int ReplyWaitMs(const Deadline& deadline) { return LanSteps::ReplyWaitMs(deadline.RemainingMs()); }

// The server's own words go to the log: the status alone cannot carry them.
void LogServerError(const Message& message) {
    const bool fatal = message.header.Is(MessageType::FatalError);
    const std::string_view meaning = fatal ? Hislip::Describe(static_cast<Hislip::FatalCode>(message.header.control))
                                           : Hislip::Describe(static_cast<Hislip::ErrorCode>(message.header.control));
    std::fprintf(stderr, "libvisa: HiSLIP server %s %u (%.*s): %.*s\n", fatal ? "fatal error" : "error",
                 message.header.control, static_cast<int>(meaning.size()), meaning.data(),
                 static_cast<int>(message.payload.size()), reinterpret_cast<const char*>(message.payload.data()));
}

// One of the two connections: whole messages out, whole messages in. Sending
// may come from two threads at once: the session's and the asynchronous
// connection's reader, answering a bad message.
class Channel {
public:
    Channel(SocketHandle socket, std::uint64_t maxPayload) : socket_(socket), reader_(maxPayload) {}
    ~Channel() { CloseSocket(socket_); }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void SetMaxPayload(std::uint64_t maxPayload) { reader_.SetMaxPayload(maxPayload); }

    ViStatus Send(const Bytes& message, int waitMs) {
        const std::lock_guard guard(sending_);
        if (lost_) {
            return VI_ERROR_CONN_LOST;
        }
        bool lost = false;
        const ViStatus status = SendWhole(socket_, message, waitMs, lost);
        if (lost) {
            lost_ = true;
        }
        return status;
    }

    // The next message within waitMs. A server's Error is logged and given as
    // VI_ERROR_IO, as is a message over this side's maximum size (skipped, and
    // the server told with an Error of its own); the server's FatalError or a
    // header without the prologue (the server told with a FatalError) ends the session.
    ViStatus Receive(Message& message, int waitMs) {
        const auto start = SocketSteps::Clock::now();
        for (;;) {
            if (lost_) {
                return VI_ERROR_CONN_LOST;
            }
            switch (reader_.Next(message)) {
            case Hislip::MessageReader::Result::Message:
                if (message.header.Is(MessageType::Error) || message.header.Is(MessageType::FatalError)) {
                    LogServerError(message);
                    lost_ = message.header.Is(MessageType::FatalError);
                    return lost_ ? VI_ERROR_CONN_LOST : VI_ERROR_IO;
                }
                return VI_SUCCESS;
            case Hislip::MessageReader::Result::TooLarge:
                Send(Hislip::ErrorMessage(Hislip::ErrorCode::MessageTooLarge), kReplyGraceMs);
                return VI_ERROR_IO;
            case Hislip::MessageReader::Result::BadPrologue:
                Send(Hislip::ErrorMessage(Hislip::FatalCode::PoorlyFormedHeader), kReplyGraceMs);
                lost_ = true;
                return VI_ERROR_CONN_LOST;
            case Hislip::MessageReader::Result::NeedMore:
                break;
            }
            bool lost = false;
            const ViStatus status =
                ReceiveInto(socket_, waitMs, start, lost, [this](auto bytes) { reader_.Feed(bytes); });
            if (lost) {
                lost_ = true;
            }
            if (status != VI_SUCCESS) {
                return status;
            }
        }
    }

private:
    SocketHandle socket_;
    Hislip::MessageReader reader_;
    std::mutex sending_;
    std::atomic<bool> lost_ = false;
};

// The asynchronous connection with a reader of its own, so that a service
// request is posted when it comes, not when the session next asks the server
// something. Every other message or error is held for the request waiting.
class AsyncChannel {
public:
    AsyncChannel(SocketHandle socket, EventPoster events)
        : channel_(socket, kMaxAsyncPayload), events_(std::move(events)), thread_([this] { Read(); }) {}
    // The reader, declared last, is waited for first.
    ~AsyncChannel() { stop_ = true; }
    AsyncChannel(const AsyncChannel&) = delete;
    AsyncChannel& operator=(const AsyncChannel&) = delete;

    ViStatus Send(const Bytes& message, int waitMs) { return channel_.Send(message, waitMs); }

    // The next message or error the reader took within waitMs.
    ViStatus Receive(Message& message, int waitMs) {
        std::unique_lock lock(mutex_);
        const auto ready = [this] { return !held_.empty() || ended_ != VI_SUCCESS; };
        if (waitMs == kWaitForever) {
            arrived_.wait(lock, ready);
        } else if (!arrived_.wait_for(lock, std::chrono::milliseconds(waitMs), ready)) {
            return VI_ERROR_TMO;
        }
        if (held_.empty()) {
            return ended_;
        }
        const ViStatus status = held_.front().first;
        message = std::move(held_.front().second);
        held_.pop_front();
        return status;
    }

private:
    // Posts without the lock held: a handler may ask the server something.
    void Read() {
        while (!stop_) {
            Message message;
            const ViStatus status = channel_.Receive(message, kReaderPollMs);
            if (status == VI_ERROR_TMO) {
                continue;
            }
            if (status == VI_SUCCESS && message.header.Is(MessageType::AsyncServiceRequest)) {
                events_.Post(VI_EVENT_SERVICE_REQ);
                continue;
            }
            const std::lock_guard guard(mutex_);
            if (status == VI_ERROR_CONN_LOST) {
                ended_ = status;
            } else {
                if (held_.size() == kMaxHeldAnswers) {
                    held_.pop_front();
                }
                held_.emplace_back(status, std::move(message));
            }
            arrived_.notify_all();
            if (ended_ != VI_SUCCESS) {
                return;
            }
        }
    }

    Channel channel_;
    EventPoster events_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::pair<ViStatus, Message>> held_;
    // VI_ERROR_CONN_LOST once the connection is gone.
    ViStatus ended_ = VI_SUCCESS;
    std::atomic<bool> stop_ = false;
    WorkerThread thread_;
};

class HislipLink final : public Link {
public:
    HislipLink(SocketHandle syncSocket, const AttributeSet& attributes)
        : sync(syncSocket, MaxMessageBytes(attributes) - Hislip::kHeaderSize), attributes(attributes) {}

    static std::uint64_t MaxMessageBytes(const AttributeSet& attributes) {
        return static_cast<std::uint64_t>(attributes.Value(VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB)) * 1024;
    }
    int TimeoutMs() const {
        return static_cast<int>(std::min<ViAttrState>(attributes.Value(VI_ATTR_TMO_VALUE), INT32_MAX));
    }

    // The message id for the next Data, DataEND or Trigger, with the RMT-delivered bit it carries.
    std::pair<std::uint8_t, std::uint32_t> NextSyncMessage() {
        const std::uint8_t control = TakeRmt();
        lastMessageId = nextMessageId;
        nextMessageId += 2;
        // The data still held answers an earlier message.
        current.clear();
        return {control, lastMessageId};
    }
    std::uint8_t TakeRmt() {
        const std::uint8_t control = rmtDelivered ? Hislip::kRmtDelivered : 0;
        rmtDelivered = false;
        return control;
    }

    // Sends a request on the asynchronous connection and waits for its answer.
    ViStatus AsyncRequest(const Bytes& request, MessageType answer, int waitMs, Message& reply) {
        const auto start = SocketSteps::Clock::now();
        if (const ViStatus sent = async->Send(request, waitMs); sent != VI_SUCCESS) {
            return sent;
        }
        for (;;) {
            const ViStatus status = async->Receive(reply, SocketSteps::RemainingMs(waitMs, start));
            if (status != VI_SUCCESS) {
                return status;
            }
            if (reply.header.Is(answer)) {
                return VI_SUCCESS;
            }
            // Anything else (AsyncInterrupted, a late answer to a request given up on) is stale.
        }
    }

    // The device clear: AsyncDeviceClear, then DeviceClearComplete with the
    // mode wanted once the server has acknowledged; the data on the synchronous
    // connection until its DeviceClearAcknowledge is dropped.
    ViStatus DeviceClear(bool wantOverlap, const Deadline& deadline) {
        Message reply;
        ViStatus status = AsyncRequest(Hislip::Build(MessageType::AsyncDeviceClear, 0, 0),
                                       MessageType::AsyncDeviceClearAcknowledge, ReplyWaitMs(deadline), reply);
        if (status != VI_SUCCESS) {
            return status;
        }
        const std::uint8_t feature = wantOverlap ? Hislip::kPreferOverlap : 0;
        status = sync.Send(Hislip::Build(MessageType::DeviceClearComplete, feature, 0), ReplyWaitMs(deadline));
        while (status == VI_SUCCESS) {
            status = sync.Receive(reply, ReplyWaitMs(deadline));
            if (status == VI_SUCCESS && reply.header.Is(MessageType::DeviceClearAcknowledge)) {
                overlap = (reply.header.control & Hislip::kPreferOverlap) != 0;
                nextMessageId = Hislip::kFirstMessageId;
                lastMessageId = nextMessageId - 2;
                rmtDelivered = false;
                current.clear();
                inputEnded = false;
                return VI_SUCCESS;
            }
        }
        return status;
    }

    // Tells the server the largest message this side takes, and learns its own.
    ViStatus ExchangeMaxMessageSize(const Deadline& deadline) {
        const std::uint64_t ours = MaxMessageBytes(attributes);
        Message reply;
        const ViStatus status =
            AsyncRequest(Hislip::Build(MessageType::AsyncMaximumMessageSize, 0, 0, Hislip::SizePayload(ours)),
                         MessageType::AsyncMaximumMessageSizeResponse, ReplyWaitMs(deadline), reply);
        std::uint64_t theirs = 0;
        if (status != VI_SUCCESS) {
            return status;
        }
        if (!Hislip::ReadSize(reply.payload, theirs) || theirs <= Hislip::kHeaderSize) {
            return VI_ERROR_IO;
        }
        serverMaxMessage = theirs;
        sync.SetMaxPayload(ours - Hislip::kHeaderSize);
        return VI_SUCCESS;
    }

    Channel sync;
    // Posts the server's service requests to the session's VI_EVENT_SERVICE_REQ.
    std::unique_ptr<AsyncChannel> async;
    // The session's attributes, which outlive the link.
    const AttributeSet& attributes;
    bool overlap = false;
    std::uint64_t serverMaxMessage = kSmallestMessage;
    std::uint32_t nextMessageId = Hislip::kFirstMessageId;
    std::uint32_t lastMessageId = Hislip::kFirstMessageId - 2;
    // A whole response has reached the application since the last message sent.
    bool rmtDelivered = false;
    // The payload of the data message being delivered, from currentOffset; whether it is a DataEND.
    Bytes current;
    std::size_t currentOffset = 0;
    bool currentEnds = false;
    bool inputEnded = false;
};

HislipLink& HislipOf(Link& link) { return static_cast<HislipLink&>(link); }

bool Serves(const ResourceAddress& address) { return IsHislipDeviceName(address.fields[1]); }

// ViVersion's layout, as in VI_ATTR_RSRC_SPEC_VERSION (0x00500800 is 5.8): major in
// the top 12 bits, minor in the next 12, sub-minor in the low 8.
ViAttrState VersionAttribute(std::uint16_t version) {
    return static_cast<ViAttrState>(version >> 8) << 20 | static_cast<ViAttrState>(version & 0xFF) << 8;
}

// Initialize on the synchronous connection, AsyncInitialize with the session id
// on the asynchronous one, the maximum message sizes, and synchronized mode
// asked for by a device clear when the server starts in overlapped mode.
ViStatus Open(const ResourceAddress& address, const Deadline& deadline, AttributeSet& attributes,
              const EventPoster& events, std::unique_ptr<Link>& link) {
    const std::optional<HislipDevice> device = ParseHislipDevice(address.fields[1]);
    if (!device) {
        return VI_ERROR_INV_RSRC_NAME;
    }
    SocketHandle socket = kInvalidSocket;
    std::string peerAddress;
    SocketStatus connected =
        ConnectTcp(HostOfField(address.fields[0]), device->port, OpenWaitMs(deadline), socket, peerAddress);
    if (connected != SocketStatus::Ok) {
        return OpenStatus(connected);
    }
    SetSocketOption(socket, SocketOption::NoDelay, true);
    auto hislip = std::make_unique<HislipLink>(socket, attributes);
    const std::uint32_t offered = Hislip::InitializeParameter(Hislip::kVersion10, kVendorId);
    ViStatus status =
        hislip->sync.Send(Hislip::Build(MessageType::Initialize, 0, offered, device->subAddress), OpenWaitMs(deadline));
    Message reply;
    if (status == VI_SUCCESS) {
        status = hislip->sync.Receive(reply, OpenWaitMs(deadline));
    }
    if (status != VI_SUCCESS || !reply.header.Is(MessageType::InitializeResponse)) {
        return OpenStatus(status);
    }
    const std::uint16_t version = Hislip::VersionOf(reply.header.parameter);
    const std::uint16_t sessionId = Hislip::SessionIdOf(reply.header.parameter);
    hislip->overlap = (reply.header.control & Hislip::kPreferOverlap) != 0;

    // The asynchronous connection goes to the address that answered, with no second look-up.
    std::string asyncPeer;
    connected = ConnectTcp(peerAddress, device->port, OpenWaitMs(deadline), socket, asyncPeer);
    if (connected != SocketStatus::Ok) {
        return OpenStatus(connected);
    }
    SetSocketOption(socket, SocketOption::NoDelay, true);
    hislip->async = std::make_unique<AsyncChannel>(socket, events);
    status = hislip->AsyncRequest(Hislip::Build(MessageType::AsyncInitialize, 0, sessionId),
                                  MessageType::AsyncInitializeResponse, OpenWaitMs(deadline), reply);
    if (status == VI_SUCCESS) {
        status = hislip->ExchangeMaxMessageSize(deadline);
    }
    if (status == VI_SUCCESS && hislip->overlap) {
        status = hislip->DeviceClear(false, Deadline(static_cast<ViUInt32>(OpenWaitMs(deadline))));
    }
    if (status != VI_SUCCESS) {
        return OpenStatus(status);
    }
    attributes.DefineText(VI_ATTR_TCPIP_ADDR, peerAddress);
    attributes.DefineText(VI_ATTR_TCPIP_HOSTNAME, address.fields[0]);
    attributes.DefineText(VI_ATTR_TCPIP_DEVICE_NAME, address.fields[1]);
    attributes.Define(VI_ATTR_TCPIP_HISLIP_VERSION, VersionAttribute(version));
    // A server that keeps overlapped mode is used in it: this library has one
    // message outstanding at a time, which both modes answer alike.
    attributes.Define(VI_ATTR_TCPIP_HISLIP_OVERLAP_EN, hislip->overlap ? VI_TRUE : VI_FALSE);
    link = std::move(hislip);
    return VI_SUCCESS;
}

// Data messages no larger than the server takes; the last is a DataEND when the session sends END.
ViStatus Write(Link& link, const AttributeSet& attributes, const ViByte* data, std::size_t count,
               const Deadline& deadline, std::size_t& sent) {
    HislipLink& hislip = HislipOf(link);
    const bool sendEnd = attributes.Value(VI_ATTR_SEND_END_EN) != VI_FALSE;
    const std::size_t largest = static_cast<std::size_t>(
        std::min<std::uint64_t>(hislip.serverMaxMessage - Hislip::kHeaderSize, SIZE_MAX));
    sent = 0;
    do {
        const std::size_t piece = std::min(count - sent, largest);
        const bool last = sent + piece == count;
        const auto [control, messageId] = hislip.NextSyncMessage();
        const ViStatus status = hislip.sync.Send(
            Hislip::Build(last && sendEnd ? MessageType::DataEnd : MessageType::Data, control, messageId,
                          std::span(data + sent, piece)),
            deadline.RemainingMs());
        if (status != VI_SUCCESS) {
            return status;
        }
        sent += piece;
    } while (sent < count);
    return VI_SUCCESS;
}

// Delivers the data messages that answer the last message sent; data with an
// earlier message id (the late answer to a read that timed out) is dropped. An
// empty DataEND delivers no byte, only the end of the message.
ViStatus Receive(Link& link, const AttributeSet&, ViByte* data, std::size_t capacity, const Deadline& deadline,
                 std::size_t& received) {
    HislipLink& hislip = HislipOf(link);
    received = 0;
    while (hislip.currentOffset >= hislip.current.size()) {
        Message message;
        const ViStatus status = hislip.sync.Receive(message, deadline.RemainingMs());
        if (status != VI_SUCCESS) {
            return status;
        }
        const bool isData = message.header.Is(MessageType::Data) || message.header.Is(MessageType::DataEnd);
        const std::uint32_t id = message.header.parameter;
        if (!isData || (id != hislip.lastMessageId && id != Hislip::kAnyMessageId)) {
            continue;
        }
        hislip.currentEnds = message.header.Is(MessageType::DataEnd);
        if (message.payload.empty() && hislip.currentEnds) {
            // An empty DataEND ends the message the bytes before it began, or an empty one.
            hislip.rmtDelivered = true;
            hislip.inputEnded = true;
            return VI_SUCCESS;
        }
        hislip.current = std::move(message.payload);
        hislip.currentOffset = 0;
    }
    received = std::min(capacity, hislip.current.size() - hislip.currentOffset);
    std::memcpy(data, hislip.current.data() + hislip.currentOffset, received);
    hislip.currentOffset += received;
    hislip.inputEnded = hislip.currentEnds && hislip.currentOffset == hislip.current.size();
    if (hislip.inputEnded) {
        hislip.rmtDelivered = true;
    }
    return VI_SUCCESS;
}

bool InputEnded(Link& link) { return HislipOf(link).inputEnded; }

ViStatus ReadStatusByte(Session& session, const AttributeSet&, ViUInt16& status) {
    HislipLink& hislip = HislipOf(*session.ActiveLink());
    Message reply;
    const ViStatus result = hislip.AsyncRequest(
        Hislip::Build(MessageType::AsyncStatusQuery, hislip.TakeRmt(), hislip.lastMessageId),
        MessageType::AsyncStatusResponse, ReplyWaitMs(Deadline(static_cast<ViUInt32>(hislip.TimeoutMs()))), reply);
    status = reply.header.control;
    return result;
}

ViStatus Clear(Link& link, const AttributeSet& attributes, const Deadline& deadline) {
    return HislipOf(link).DeviceClear(attributes.Value(VI_ATTR_TCPIP_HISLIP_OVERLAP_EN) != VI_FALSE, deadline);
}

ViStatus Trigger(Link& link, const AttributeSet&, const Deadline& deadline) {
    HislipLink& hislip = HislipOf(link);
    const auto [control, messageId] = hislip.NextSyncMessage();
    return hislip.sync.Send(Hislip::Build(MessageType::Trigger, control, messageId), deadline.RemainingMs());
}

// VISA's modes are the control codes of AsyncRemoteLocalControl, 0 to 6.
ViStatus RemoteLocal(Link& link, ViUInt16 mode, const Deadline& deadline) {
    HislipLink& hislip = HislipOf(link);
    Message reply;
    return hislip.AsyncRequest(
        Hislip::Build(MessageType::AsyncRemoteLocalControl, static_cast<std::uint8_t>(mode), hislip.lastMessageId),
        MessageType::AsyncRemoteLocalResponse, ReplyWaitMs(deadline), reply);
}

// The lock string is the shared lock's access key, empty for the exclusive lock;
// the server waits for the lock up to the time-out given.
ViStatus RequestLock(Link& link, const std::string& key, const Deadline& deadline) {
    HislipLink& hislip = HislipOf(link);
    const int remainingMs = deadline.RemainingMs();
    const std::uint32_t timeout = remainingMs == kWaitForever ? 0xFFFFFFFFu : static_cast<std::uint32_t>(remainingMs);
    Message reply;
    const ViStatus status =
        hislip.AsyncRequest(Hislip::Build(MessageType::AsyncLock, Hislip::kLockRequest, timeout, key),
                            MessageType::AsyncLockResponse, ReplyWaitMs(deadline), reply);
    if (status != VI_SUCCESS) {
        return status;
    }
    switch (static_cast<Hislip::LockResult>(reply.header.control)) {
    case Hislip::LockResult::Success:
        return VI_SUCCESS;
    case Hislip::LockResult::Failure:
        return VI_ERROR_TMO;
    default:
        return VI_ERROR_RSRC_LOCKED;
    }
}

ViStatus Lock(Link& link, const Deadline& deadline) { return RequestLock(link, std::string(), deadline); }

ViStatus Unlock(Link& link, const AttributeSet&) {
    HislipLink& hislip = HislipOf(link);
    Message reply;
    const ViStatus status = hislip.AsyncRequest(
        Hislip::Build(MessageType::AsyncLock, Hislip::kLockRelease, hislip.lastMessageId),
        MessageType::AsyncLockResponse, ReplyWaitMs(Deadline(static_cast<ViUInt32>(hislip.TimeoutMs()))), reply);
    if (status != VI_SUCCESS) {
        return status;
    }
    return static_cast<Hislip::LockResult>(reply.header.control) == Hislip::LockResult::Error ? VI_ERROR_SESN_NLOCKED
                                                                                            : VI_SUCCESS;
}

// A new maximum message size is told to the server; a new mode is asked for
// by a device clear, and refused when the server keeps the other.
ViStatus ApplyAttribute(Link& link, const AttributeSet& attributes, ViAttr id) {
    HislipLink& hislip = HislipOf(link);
    const Deadline deadline(static_cast<ViUInt32>(hislip.TimeoutMs()));
    if (id == VI_ATTR_TCPIP_HISLIP_MAX_MESSAGE_KB) {
        return hislip.ExchangeMaxMessageSize(deadline);
    }
    if (id == VI_ATTR_TCPIP_HISLIP_OVERLAP_EN) {
        const bool wanted = attributes.Value(id) != VI_FALSE;
        const ViStatus status = hislip.DeviceClear(wanted, deadline);
        return status != VI_SUCCESS ? status : hislip.overlap == wanted ? VI_SUCCESS : VI_ERROR_NSUP_ATTR_STATE;
    }
    return VI_SUCCESS;
}

constexpr std::array kHislipEvents{VI_EVENT_SERVICE_REQ};

}  // namespace

const TransportOps kHislipTransport{
    .interfaceKeyword = "TCPIP",
    .resourceClass = "INSTR",
    .attributes = kHislipAttributes,
    .serves = Serves,
    .events = kHislipEvents,
    .open = Open,
    .write = Write,
    .receive = Receive,
    .readStatusByte = ReadStatusByte,
    .applyAttribute = ApplyAttribute,
    .clear = Clear,
    .trigger = Trigger,
    .remoteLocal = RemoteLocal,
    .lock = Lock,
    .unlock = Unlock,
    .lockShared = RequestLock,
    .inputEnded = InputEnded,
};

}  // namespace RuDad::Visa
