/*
 * Encodes and decodes the USBTMC and USB488 wire formats as plain byte work with no I/O: bulk
 * headers and whole messages, the host's check of a reply, the GET_CAPABILITIES reply and the
 * two-byte interrupt notifications. Multi-byte fields are little-endian, through PutLe32 and
 * GetLe32. MessageReader is the only part with state. Feed hands it a transfer, and Next is called
 * until it returns NeedMore. Between transfers it carries a split header, the data count a message
 * still owes and its trailing alignment bytes.
 */
#include "UsbTmc.h"

#include <algorithm>

namespace RuDad::UsbTmc {
namespace {

// Writes value least significant byte first into at[0..3]; e.g. 6 gives 06 00 00 00.
void PutLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t GetLe32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// GET_CAPABILITIES reply: the bcdUSBTMC and bcdUSB488 release numbers it states (1.00).
constexpr std::uint16_t kRelease = 0x0100;
// Bits of the interface and device capability bytes.
constexpr std::uint8_t kCapListenOnly = 0x01;
constexpr std::uint8_t kCapTalkOnly = 0x02;
constexpr std::uint8_t kCapTermChar = 0x01;
constexpr std::uint8_t kCap488Trigger = 0x01;
constexpr std::uint8_t kCap488RemoteLocal = 0x02;
constexpr std::uint8_t kCap4882 = 0x04;
constexpr std::uint8_t kCap488Scpi = 0x08;
// Bit 7 of bNotify1 marks a USB488 notification; 0x81 is a service request.
constexpr std::uint8_t kNotifyUsb488 = 0x80;
constexpr std::uint8_t kNotifyServiceRequest = 0x81;

}  // namespace

// Wraps 255 round to 1, so 0, which DecodeHeader refuses, is never produced.
std::uint8_t NextTag(std::uint8_t tag) { return tag == 255 ? 1 : static_cast<std::uint8_t>(tag + 1); }

// Any tag outside 2..126 restarts at 2, e.g. both 0 and 127 give 2. Keeping tags in 2..127 means
// 0x80 | tag in EncodeNotification never equals 0x81, the service request byte.
std::uint8_t NextStatusTag(std::uint8_t tag) { return tag < 2 || tag >= 127 ? 2 : static_cast<std::uint8_t>(tag + 1); }

std::array<std::uint8_t, kHeaderSize> EncodeHeader(const BulkHeader& header) {
    std::array<std::uint8_t, kHeaderSize> bytes{};
    bytes[0] = header.msgId;
    bytes[1] = header.tag;
    // Byte 2 is the tag's bitwise inverse, e.g. 0x05 gives 0xFA; byte 3 stays zero, as
    // DecodeHeader requires.
    bytes[2] = static_cast<std::uint8_t>(~header.tag);
    // A TRIGGER header carries only msgId and tag; bytes 4 to 11 stay zero whatever the other
    // fields hold.
    if (header.msgId != kUsb488Trigger) {
        PutLe32(&bytes[4], header.transferSize);
        bytes[8] = header.attributes;
        // The term char is written only for msgId 2; any other id leaves byte 9 zero.
        bytes[9] = header.msgId == kRequestDevDepMsgIn ? header.termChar : 0;
    }
    return bytes;
}

Bytes EncodeMessage(BulkHeader header, std::span<const std::uint8_t> data) {
    // The caller's transferSize is overwritten, so it need not be set.
    header.transferSize = static_cast<std::uint32_t>(data.size());
    const auto head = EncodeHeader(header);
    // The vector starts zeroed, so the alignment bytes are zero: 6 data bytes take 12 + 8 = 20
    // bytes, the last two zero.
    Bytes bytes(PaddedSize(data.size()), 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(data.begin(), data.end(), bytes.begin() + kHeaderSize);
    return bytes;
}

std::optional<BulkHeader> DecodeHeader(std::span<const std::uint8_t> bytes) {
    // Bytes 10 and 11 are not checked.
    if (bytes.size() < kHeaderSize || bytes[1] == 0 || bytes[2] != static_cast<std::uint8_t>(~bytes[1]) ||
        bytes[3] != 0) {
        return std::nullopt;
    }
    BulkHeader header;
    header.msgId = bytes[0];
    header.tag = bytes[1];
    // For TRIGGER the fields past the tag keep their defaults of 0.
    if (header.msgId != kUsb488Trigger) {
        header.transferSize = GetLe32(&bytes[4]);
        header.attributes = bytes[8];
        header.termChar = bytes[9];
    }
    return header;
}

ReplyCheck DecodeReply(std::span<const std::uint8_t> transfer, std::uint8_t tag, std::size_t capacity, Reply& reply) {
    const auto header = DecodeHeader(transfer);
    // DecodeHeader ensures at least 12 bytes, so the subtraction cannot wrap. These checks come
    // before the tag check, so OtherTag is given only for a well-formed, complete reply; e.g. 5
    // data bytes cut to a 16-byte transfer leave 4 and are Bad.
    if (!header || header->msgId != kDevDepMsgIn || transfer.size() - kHeaderSize < header->transferSize) {
        return ReplyCheck::Bad;
    }
    if (header->tag != tag) {
        return ReplyCheck::OtherTag;
    }
    // A reply larger than the caller asked for is Bad rather than cut: 5 bytes against a capacity
    // of 4 fail.
    if (header->transferSize > capacity) {
        return ReplyCheck::Bad;
    }
    // reply.data views transfer and is usable only while transfer's storage lives.
    reply.data = transfer.subspan(kHeaderSize, header->transferSize);
    reply.eom = (header->attributes & kEom) != 0;
    return ReplyCheck::Ok;
}

Bytes EncodeCapabilities(const Capabilities& c) {
    // Bytes not set below stay zero as reserved.
    Bytes reply(kCapabilitiesLength, 0);
    reply[0] = kStatusSuccess;
    // Both release numbers are stored little-endian: 0x0100 gives 00 01.
    reply[2] = kRelease & 0xFF;
    reply[3] = kRelease >> 8;
    reply[4] = (c.talkOnly ? kCapTalkOnly : 0) | (c.listenOnly ? kCapListenOnly : 0);
    reply[5] = c.termChar ? kCapTermChar : 0;
    reply[12] = kRelease & 0xFF;
    reply[13] = kRelease >> 8;
    reply[14] = (c.usb4882 ? kCap4882 : 0) | (c.remoteLocal ? kCap488RemoteLocal : 0) | (c.trigger ? kCap488Trigger : 0);
    // deviceCaps488 is masked to its low three bits so it cannot set the SCPI bit: 0x07 with scpi
    // gives 0x0F.
    reply[15] = (c.deviceCaps488 & 0x07) | (c.scpi ? kCap488Scpi : 0);
    return reply;
}

std::optional<Capabilities> DecodeCapabilities(std::span<const std::uint8_t> reply) {
    // Only the length and status are checked; the release numbers are not.
    if (reply.size() < kCapabilitiesLength || reply[0] != kStatusSuccess) {
        return std::nullopt;
    }
    Capabilities c;
    c.talkOnly = (reply[4] & kCapTalkOnly) != 0;
    c.listenOnly = (reply[4] & kCapListenOnly) != 0;
    c.termChar = (reply[5] & kCapTermChar) != 0;
    c.usb4882 = (reply[14] & kCap4882) != 0;
    c.remoteLocal = (reply[14] & kCap488RemoteLocal) != 0;
    c.trigger = (reply[14] & kCap488Trigger) != 0;
    c.scpi = (reply[15] & kCap488Scpi) != 0;
    c.deviceCaps488 = reply[15] & 0x07;
    return c;
}

std::array<std::uint8_t, 2> EncodeNotification(const Notification& n) {
    // A service request is 0x81 whatever n.tag holds; otherwise bit 7 is set over the tag's low
    // seven bits, e.g. tag 0x45 gives 0xC5.
    return {n.serviceRequest ? kNotifyServiceRequest : static_cast<std::uint8_t>(kNotifyUsb488 | (n.tag & 0x7F)),
            n.statusByte};
}

std::optional<Notification> DecodeNotification(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || (bytes[0] & kNotifyUsb488) == 0) {
        return std::nullopt;
    }
    // A service request decodes with tag 1, the low bits of 0x81.
    return Notification{bytes[0] == kNotifyServiceRequest, static_cast<std::uint8_t>(bytes[0] & 0x7F), bytes[1]};
}

// Replaces any unread rest of the previous transfer; the span must stay valid while Next runs over
// it, since pieces view it.
void MessageReader::Feed(std::span<const std::uint8_t> transfer) { input_ = transfer; }

MessageReader::Result MessageReader::Next(Piece& piece) {
    // Padding owed by the previous message is skipped first and may itself run across transfers.
    const std::size_t skipped = std::min(padding_, input_.size());
    input_ = input_.subspan(skipped);
    padding_ -= skipped;
    if (!inMessage_) {
        // Header bytes gather in headerBytes_ until all 12 are in, so a header split over two or
        // more transfers is joined.
        const std::size_t take = std::min(kHeaderSize - headerFill_, input_.size());
        std::copy_n(input_.begin(), take, headerBytes_.begin() + static_cast<std::ptrdiff_t>(headerFill_));
        headerFill_ += take;
        input_ = input_.subspan(take);
        if (headerFill_ < kHeaderSize) {
            return Result::NeedMore;
        }
        headerFill_ = 0;
        const auto header = DecodeHeader(headerBytes_);
        if (!header) {
            // The rest of this transfer is dropped, and the reader stays out of a message, so the
            // next transfer fed is read as a fresh header.
            input_ = {};
            return Result::BadHeader;
        }
        header_ = *header;
        received_ = 0;
        // Only DEV_DEP_MSG_OUT and the vendor's OUT message carry data.
        dataSize_ = header_.msgId == kDevDepMsgOut || header_.msgId == kVendorSpecificOut ? header_.transferSize : 0;
        inMessage_ = true;
    } else if (input_.empty()) {
        return Result::NeedMore;
    }
    // Right after a header, with no input left, the piece is empty, and last is false unless
    // dataSize_ is 0.
    const std::size_t take = std::min<std::size_t>(dataSize_ - received_, input_.size());
    piece.header = header_;
    piece.data = input_.first(take);
    input_ = input_.subspan(take);
    received_ += static_cast<std::uint32_t>(take);
    piece.last = received_ == dataSize_;
    if (piece.last) {
        inMessage_ = false;
        // Example: 9 data bytes give PaddedSize(9) = 24, so 24 - 12 - 9 = 3 bytes are skipped
        // before the next header.
        padding_ = PaddedSize(received_) - kHeaderSize - received_;
    }
    return Result::Piece;
}

// header_ and received_ are kept, so Tag and Received still report the dropped message; clearing
// headerFill_ alone discards a part-filled header.
void MessageReader::Reset() {
    input_ = {};
    headerFill_ = 0;
    padding_ = 0;
    inMessage_ = false;
}

}  // namespace RuDad::UsbTmc
