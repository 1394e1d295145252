// HiSLIP (IVI-6.1) framing: the 16-byte message header ("HS", message type,
// control code, message parameter, payload length, all big-endian), the message
// types and control codes, and a reader that splits a channel's byte stream into
// messages under a payload limit. Both the VISA library's client and the
// simulated supply's server are built on it; it needs only the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace RuDad::Hislip {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint16_t kDefaultPort = 4880;
inline constexpr std::size_t kHeaderSize = 16;
// Protocol version 1.0 as the Initialize messages carry it: major in the high byte.
inline constexpr std::uint16_t kVersion10 = 0x0100;
// A client numbers its Data, DataEND and Trigger messages from here, by 2.
inline constexpr std::uint32_t kFirstMessageId = 0xFFFFFF00u;
// The message id of server data that answers no particular message.
inline constexpr std::uint32_t kAnyMessageId = 0xFFFFFFFFu;

enum class MessageType : std::uint8_t {
    Initialize = 0,
    InitializeResponse = 1,
    FatalError = 2,
    Error = 3,
    AsyncLock = 4,
    AsyncLockResponse = 5,
    Data = 6,
    DataEnd = 7,
    DeviceClearComplete = 8,
    DeviceClearAcknowledge = 9,
    AsyncRemoteLocalControl = 10,
    AsyncRemoteLocalResponse = 11,
    Trigger = 12,
    Interrupted = 13,
    AsyncInterrupted = 14,
    AsyncMaximumMessageSize = 15,
    AsyncMaximumMessageSizeResponse = 16,
    AsyncInitialize = 17,
    AsyncInitializeResponse = 18,
    AsyncDeviceClear = 19,
    AsyncServiceRequest = 20,
    AsyncStatusQuery = 21,
    AsyncStatusResponse = 22,
    AsyncDeviceClearAcknowledge = 23,
    AsyncLockInfo = 24,
    AsyncLockInfoResponse = 25,
};
// Types above this are later versions' or vendors' (128 and up).
inline constexpr std::uint8_t kLastVersion1Type = static_cast<std::uint8_t>(MessageType::AsyncLockInfoResponse);

// Control code bits.
inline constexpr std::uint8_t kRmtDelivered = 0x01;    // Data, DataEND, Trigger, AsyncStatusQuery
inline constexpr std::uint8_t kPreferOverlap = 0x01;   // InitializeResponse and the device clear messages

// AsyncLock's control code and AsyncLockResponse's.
inline constexpr std::uint8_t kLockRelease = 0;
inline constexpr std::uint8_t kLockRequest = 1;
enum class LockResult : std::uint8_t { Failure = 0, Success = 1, SuccessShared = 2, Error = 3 };

enum class FatalCode : std::uint8_t {
    Unidentified = 0,
    PoorlyFormedHeader = 1,
    ChannelsNotEstablished = 2,
    InvalidInitialization = 3,
    TooManyClients = 4,
};
enum class ErrorCode : std::uint8_t {
    Unidentified = 0,
    UnrecognizedMessageType = 1,
    UnrecognizedControlCode = 2,
    UnrecognizedVendorMessage = 3,
    MessageTooLarge = 4,
};
// The protocol's wording of each code, for logs and error payloads.
std::string_view Describe(FatalCode code);
std::string_view Describe(ErrorCode code);

struct Header {
    std::uint8_t type = 0;  // a MessageType, or one this side does not know
    std::uint8_t control = 0;
    std::uint32_t parameter = 0;
    std::uint64_t payloadLength = 0;

    bool Is(MessageType t) const { return type == static_cast<std::uint8_t>(t); }
};

struct Message {
    Header header;
    Bytes payload;
};

// One whole message, header and payload.
Bytes Build(MessageType type, std::uint8_t control, std::uint32_t parameter,
            std::span<const std::uint8_t> payload = {});
Bytes Build(MessageType type, std::uint8_t control, std::uint32_t parameter, std::string_view payload);

// FatalError or Error with the code, its wording as the payload.
Bytes ErrorMessage(FatalCode code);
Bytes ErrorMessage(ErrorCode code);

// Initialize's parameter: the client's protocol version and its two-letter vendor id.
std::uint32_t InitializeParameter(std::uint16_t version, std::array<char, 2> vendor);
// InitializeResponse's parameter: the version both speak and the session id.
inline std::uint32_t InitializeResponseParameter(std::uint16_t version, std::uint16_t sessionId) {
    return static_cast<std::uint32_t>(version) << 16 | sessionId;
}
inline std::uint16_t VersionOf(std::uint32_t parameter) { return static_cast<std::uint16_t>(parameter >> 16); }
inline std::uint16_t SessionIdOf(std::uint32_t parameter) { return static_cast<std::uint16_t>(parameter & 0xFFFF); }
// The lower of two versions, compared as major then minor.
inline std::uint16_t CommonVersion(std::uint16_t a, std::uint16_t b) { return a < b ? a : b; }

// AsyncMaximumMessageSize and its response carry one 64-bit size.
Bytes SizePayload(std::uint64_t size);
// False when the payload is not eight bytes.
bool ReadSize(std::span<const std::uint8_t> payload, std::uint64_t& size);

// Splits one channel's stream into messages. A payload longer than the limit is
// never buffered: Next reports it as TooLarge with its header, and its bytes are
// skipped as they arrive, so the stream stays in step. A header that does not
// begin with "HS" leaves the stream out of step for good.
class MessageReader {
public:
    explicit MessageReader(std::uint64_t maxPayload) : maxPayload_(maxPayload) {}

    enum class Result { NeedMore, Message, TooLarge, BadPrologue };
    void Feed(std::span<const std::uint8_t> bytes);
    // The next whole message into message (TooLarge: its header only).
    Result Next(Message& message);
    void SetMaxPayload(std::uint64_t maxPayload) { maxPayload_ = maxPayload; }
    // Drops everything buffered and any payload being skipped.
    void Reset();

private:
    std::uint64_t maxPayload_;
    Bytes buffer_;
    std::size_t offset_ = 0;
    std::uint64_t skipping_ = 0;
    bool failed_ = false;
};

}  // namespace RuDad::Hislip
