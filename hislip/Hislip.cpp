/*
 * Builds and parses HiSLIP messages. Build writes "HS", the type, the control code, a four-byte
 * parameter and an eight-byte payload length, all big-endian, then the payload; ErrorMessage is
 * built on it, and SizePayload, ReadSize and InitializeParameter pack and unpack the values
 * messages carry. MessageReader keeps one growing buffer and a read offset: Feed appends each
 * piece, after dropping any bytes still owed to an over-long payload, and Next takes one message
 * from the offset. A caller feeds a piece and then calls Next until it returns NeedMore. A bad
 * prologue leaves the reader refusing everything until Reset.
 */
#include "Hislip.h"

#include <algorithm>

namespace RuDad::Hislip {
namespace {

// Indexed by code value, so the order must follow the enum, 0 to 4; kErrorTexts likewise.
constexpr std::array<std::string_view, 5> kFatalTexts{
    "Unidentified error",
    "Poorly formed message header",
    "Attempt to use connection without both channels established",
    "Invalid initialization sequence",
    "Server refused connection due to maximum number of clients exceeded",
};
constexpr std::array<std::string_view, 5> kErrorTexts{
    "Unidentified error",
    "Unrecognized message type",
    "Unrecognized control code",
    "Unrecognized vendor defined message",
    "Message too large",
};

// Writes the low `bytes` bytes of value, most significant first, and drops higher bits: 0x0102
// with 4 gives 00 00 01 02.
void PutBigEndian(Bytes& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

// The caller must have `bytes` bytes at in; Next checks for a whole header before reading any.
std::uint64_t GetBigEndian(const std::uint8_t* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | in[i];
    }
    return value;
}

template <std::size_t N>
std::string_view Text(const std::array<std::string_view, N>& texts, std::uint8_t code) {
    // A code past the table, such as 200, gets the device-defined wording.
    return code < texts.size() ? texts[code] : "Device defined error";
}

}  // namespace

std::string_view Describe(FatalCode code) { return Text(kFatalTexts, static_cast<std::uint8_t>(code)); }
std::string_view Describe(ErrorCode code) { return Text(kErrorTexts, static_cast<std::uint8_t>(code)); }

Bytes Build(MessageType type, std::uint8_t control, std::uint32_t parameter, std::span<const std::uint8_t> payload) {
    // The prologue, type and control make the first four bytes; the message ends up kHeaderSize
    // plus the payload length.
    Bytes message{'H', 'S', static_cast<std::uint8_t>(type), control};
    message.reserve(kHeaderSize + payload.size());
    PutBigEndian(message, parameter, 4);
    PutBigEndian(message, payload.size(), 8);
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

Bytes Build(MessageType type, std::uint8_t control, std::uint32_t parameter, std::string_view payload) {
    return Build(type, control, parameter,
                 std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()));
}

Bytes ErrorMessage(FatalCode code) {
    return Build(MessageType::FatalError, static_cast<std::uint8_t>(code), 0, Describe(code));
}

Bytes ErrorMessage(ErrorCode code) {
    return Build(MessageType::Error, static_cast<std::uint8_t>(code), 0, Describe(code));
}

std::uint32_t InitializeParameter(std::uint16_t version, std::array<char, 2> vendor) {
    // Each vendor character goes through uint8_t so one above 0x7F is not sign-extended over the
    // version: 0x0100 with 'P','A' gives 0x01005041.
    return static_cast<std::uint32_t>(version) << 16 | static_cast<std::uint32_t>(static_cast<std::uint8_t>(vendor[0])) << 8 |
           static_cast<std::uint8_t>(vendor[1]);
}

Bytes SizePayload(std::uint64_t size) {
    Bytes payload;
    PutBigEndian(payload, size, 8);
    return payload;
}

// On failure size is left as it was.
bool ReadSize(std::span<const std::uint8_t> payload, std::uint64_t& size) {
    if (payload.size() != 8) {
        return false;
    }
    size = GetBigEndian(payload.data(), 8);
    return true;
}

void MessageReader::Feed(std::span<const std::uint8_t> bytes) {
    // After a bad prologue bytes are dropped until Reset.
    if (failed_) {
        return;
    }
    // Bytes owed to a skipped payload come off the front of the piece: with 10 owed and a 4-byte
    // piece, 6 stay owed and nothing is buffered.
    if (skipping_ > 0) {
        const std::size_t skipped = static_cast<std::size_t>(std::min<std::uint64_t>(skipping_, bytes.size()));
        skipping_ -= skipped;
        bytes = bytes.subspan(skipped);
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

MessageReader::Result MessageReader::Next(Message& message) {
    if (failed_) {
        return Result::BadPrologue;
    }
    // The consumed prefix is erased only once it is at least half the buffer (offset 60 of 100),
    // so the buffer does not grow without bound and is not shifted after every message.
    if (offset_ > 0 && offset_ * 2 >= buffer_.size()) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
    const std::size_t available = buffer_.size() - offset_;
    // While bytes are still owed, everything buffered has been consumed, so no header can be there
    // yet.
    if (skipping_ > 0 || available < kHeaderSize) {
        return Result::NeedMore;
    }
    const std::uint8_t* head = buffer_.data() + offset_;
    // There is no way back into step, so the buffer is dropped and failed_ set.
    if (head[0] != 'H' || head[1] != 'S') {
        failed_ = true;
        buffer_.clear();
        offset_ = 0;
        return Result::BadPrologue;
    }
    Header header;
    header.type = head[2];
    header.control = head[3];
    header.parameter = static_cast<std::uint32_t>(GetBigEndian(head + 4, 4));
    header.payloadLength = GetBigEndian(head + 8, 8);
    // The limit is checked before waiting for the payload, so even a length of 2^64-1 is never
    // buffered; `here` is at most what is buffered past the header, and the remainder is left to
    // Feed.
    if (header.payloadLength > maxPayload_) {
        // Skip what has come of the payload; Feed skips the rest.
        const std::size_t here = static_cast<std::size_t>(
            std::min<std::uint64_t>(header.payloadLength, available - kHeaderSize));
        offset_ += kHeaderSize + here;
        skipping_ = header.payloadLength - here;
        message.header = header;
        message.payload.clear();
        return Result::TooLarge;
    }
    // The offset is left on the header, so the next call parses it again once more bytes are in.
    if (available - kHeaderSize < header.payloadLength) {
        return Result::NeedMore;
    }
    const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(offset_ + kHeaderSize);
    message.header = header;
    message.payload.assign(begin, begin + static_cast<std::ptrdiff_t>(header.payloadLength));
    offset_ += kHeaderSize + static_cast<std::size_t>(header.payloadLength);
    return Result::Message;
}

// Clearing failed_ here is the only way out of BadPrologue.
void MessageReader::Reset() {
    buffer_.clear();
    offset_ = 0;
    skipping_ = 0;
    failed_ = false;
}

}  // namespace RuDad::Hislip
