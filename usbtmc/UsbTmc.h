// USBTMC with its USB488 subclass: the bulk message headers, the class
// control requests and their replies, the interrupt-IN notifications. Both the
// VISA library's USB client and the simulated supply's USB function are built
// on it; it does no I/O and needs nothing beyond the standard library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace RuDad::UsbTmc {

using Bytes = std::vector<std::uint8_t>;

// The interface a USBTMC/USB488 instrument offers.
inline constexpr std::uint8_t kInterfaceClass = 0xFE;
inline constexpr std::uint8_t kInterfaceSubclass = 0x03;
inline constexpr std::uint8_t kProtocolUsbTmc = 0x00;
inline constexpr std::uint8_t kProtocolUsb488 = 0x01;

// MsgID of a bulk header. Host and device use 2 in either direction.
enum MsgId : std::uint8_t {
    kDevDepMsgOut = 1,
    kRequestDevDepMsgIn = 2,
    kDevDepMsgIn = 2,
    kVendorSpecificOut = 126,
    kRequestVendorSpecificIn = 127,
    kUsb488Trigger = 128,
};

// Class requests: USBTMC's, then USB488's.
enum Request : std::uint8_t {
    kInitiateAbortBulkOut = 1,
    kCheckAbortBulkOutStatus = 2,
    kInitiateAbortBulkIn = 3,
    kCheckAbortBulkInStatus = 4,
    kInitiateClear = 5,
    kCheckClearStatus = 6,
    kGetCapabilities = 7,
    kIndicatorPulse = 64,
    kReadStatusByte = 128,
    kRenControl = 160,
    kGoToLocal = 161,
    kLocalLockout = 162,
};

// USBTMC_status, the first byte of every class request's reply.
enum Status : std::uint8_t {
    kStatusSuccess = 0x01,
    kStatusPending = 0x02,
    kStatusFailed = 0x80,
    kStatusTransferNotInProgress = 0x81,
    kStatusSplitNotInProgress = 0x82,
    kStatusSplitInProgress = 0x83,
};

// The reply length of each request the host reads.
inline constexpr std::uint16_t kCapabilitiesLength = 0x18;
inline constexpr std::uint16_t kAbortLength = 2;
inline constexpr std::uint16_t kCheckAbortLength = 8;
inline constexpr std::uint16_t kCheckClearLength = 2;
inline constexpr std::uint16_t kReadStatusByteLength = 3;
inline constexpr std::uint16_t kSimpleStatusLength = 1;

inline constexpr std::size_t kHeaderSize = 12;
// Bulk transfers are padded to this.
inline constexpr std::size_t kAlignment = 4;

// bmTransferAttributes bits.
inline constexpr std::uint8_t kEom = 0x01;
inline constexpr std::uint8_t kTermCharEnabled = 0x02;  // REQUEST_DEV_DEP_MSG_IN
inline constexpr std::uint8_t kTermCharMatched = 0x02;  // DEV_DEP_MSG_IN

// A bulk header: what every message carries, and the fields of the one kind.
struct BulkHeader {
    std::uint8_t msgId = 0;
    std::uint8_t tag = 0;
    std::uint32_t transferSize = 0;
    std::uint8_t attributes = 0;
    std::uint8_t termChar = 0;  // REQUEST_DEV_DEP_MSG_IN with kTermCharEnabled
};

// The next bTag after tag: 1 to 255, never 0.
std::uint8_t NextTag(std::uint8_t tag);
// The bTag a READ_STATUS_BYTE request carries: 2 to 127.
std::uint8_t NextStatusTag(std::uint8_t tag);

// The header's 12 bytes (the reserved ones zero).
std::array<std::uint8_t, kHeaderSize> EncodeHeader(const BulkHeader& header);
// A whole transfer: the header, data and 0-3 alignment bytes. The header's
// transferSize is data's size.
Bytes EncodeMessage(BulkHeader header, std::span<const std::uint8_t> data);
// The header at the start of bytes, checked: bTag and its inverse agree, bTag is
// not 0 and the third byte is zero. Nothing when fewer than 12 bytes or a check fails.
std::optional<BulkHeader> DecodeHeader(std::span<const std::uint8_t> bytes);

// The bytes a transfer of count data bytes takes, alignment included.
constexpr std::size_t PaddedSize(std::size_t count) {
    return kHeaderSize + (count + kAlignment - 1) / kAlignment * kAlignment;
}

// The host's check of a DEV_DEP_MSG_IN transfer that answers the request with
// bTag tag for at most capacity bytes: its data (a view of transfer) and END.
struct Reply {
    std::span<const std::uint8_t> data;
    bool eom = false;
};
enum class ReplyCheck {
    Ok,
    OtherTag,  // a whole reply to another request (one aborted): to be dropped
    Bad,       // not a DEV_DEP_MSG_IN, more data than asked for, or cut short
};
ReplyCheck DecodeReply(std::span<const std::uint8_t> transfer, std::uint8_t tag, std::size_t capacity, Reply& reply);

// GET_CAPABILITIES: what the interface offers.
struct Capabilities {
    bool talkOnly = false;
    bool listenOnly = false;
    bool termChar = false;        // the device can end a read on TermChar
    bool usb4882 = false;         // a USB488.2 interface: takes every USB488 request
    bool remoteLocal = false;     // REN_CONTROL, GO_TO_LOCAL and LOCAL_LOCKOUT
    bool trigger = false;         // the TRIGGER message
    bool scpi = false;
    std::uint8_t deviceCaps488 = 0;  // SR1, RL1, DT1 as the device reports them
};
// The reply to GET_CAPABILITIES, status first.
Bytes EncodeCapabilities(const Capabilities& capabilities);
// Nothing when the reply is short or its status is not success.
std::optional<Capabilities> DecodeCapabilities(std::span<const std::uint8_t> reply);

// An interrupt-IN notification of USB488: the status byte a READ_STATUS_BYTE
// asked for (carrying its bTag), or a service request.
struct Notification {
    bool serviceRequest = false;
    std::uint8_t tag = 0;  // of the READ_STATUS_BYTE answered; 1 for a service request
    std::uint8_t statusByte = 0;
};
std::array<std::uint8_t, 2> EncodeNotification(const Notification& notification);
// Nothing when fewer than 2 bytes or bit 7 of the first is clear (a vendor's).
std::optional<Notification> DecodeNotification(std::span<const std::uint8_t> bytes);

// The device's side of the bulk-OUT endpoint: transfers in, whole messages out.
// A DEV_DEP_MSG_OUT may take several transfers; the alignment bytes after its
// data are skipped. Each message's data is handed on as soon as it arrives, in
// pieces.
class MessageReader {
public:
    struct Piece {
        BulkHeader header;
        std::span<const std::uint8_t> data;  // part of the bytes fed
        bool last = false;                   // the message's data ends here
    };
    enum class Result { Piece, NeedMore, BadHeader };

    // Feeds one transfer as received; the pieces view it.
    void Feed(std::span<const std::uint8_t> transfer);
    // The next piece of what was fed. BadHeader drops the rest of the transfer:
    // the device then halts the endpoint until the host aborts or clears.
    Result Next(Piece& piece);
    // Drops a message half received (abort, clear).
    void Reset();
    // bTag of the message being received, or of the last, and the bytes of its
    // data taken so far: what CHECK_ABORT_BULK_OUT_STATUS reports.
    std::uint8_t Tag() const { return header_.tag; }
    std::uint32_t Received() const { return received_; }
    bool InMessage() const { return inMessage_; }

private:
    std::span<const std::uint8_t> input_;
    // A header split between two transfers waits here for its rest.
    std::array<std::uint8_t, kHeaderSize> headerBytes_{};
    std::size_t headerFill_ = 0;
    BulkHeader header_;
    std::uint32_t dataSize_ = 0;
    std::uint32_t received_ = 0;
    std::size_t padding_ = 0;  // alignment bytes still to skip
    bool inMessage_ = false;
};

}  // namespace RuDad::UsbTmc
