/*
 * Encodes and decodes ONC RPC over a byte stream. XdrWriter appends big-endian 32-bit units and
 * length-prefixed data padded to four bytes; XdrReader reads them back behind a sticky failure
 * flag, so a caller reads a whole header and checks Ok() once. FrameRecord and RecordReader add
 * and strip the record marks, RecordReader reassembling fragments across partial reads up to a
 * size limit. The call, reply and port-mapping functions lay out and parse fixed headers on top,
 * writing empty credentials and verifiers.
 */
#include "OncRpc.h"

#include <utility>

namespace RuDad::OncRpc {
namespace {

constexpr std::uint32_t kRpcVersion = 2;
constexpr std::uint32_t kCall = 0;
constexpr std::uint32_t kReply = 1;
constexpr std::uint32_t kMessageAccepted = 0;
constexpr std::uint32_t kAuthNone = 0;
constexpr std::size_t kMaxAuthBody = 400;
// Top bit of a record mark flags a record's last fragment; the lower 31 bits give the fragment
// length.
constexpr std::uint32_t kLastFragment = 0x80000000u;

// Zero bytes needed to reach a multiple of four: 5 gives 3, 8 gives 0.
std::size_t Padding(std::size_t length) { return (4 - length % 4) % 4; }

void WriteNoAuth(XdrWriter& writer) { writer.U32(kAuthNone).U32(0); }

// Credentials or a verifier: the flavour and its body, which is not looked at.
void SkipAuth(XdrReader& reader) {
    reader.U32();
    reader.Opaque(kMaxAuthBody);
}

}  // namespace

// The four bytes are stored where the data is made one unit longer, rather
// than appended one at a time: a call's header and arguments are dozens of units.
XdrWriter& XdrWriter::U32(std::uint32_t value) {
    const std::uint8_t bigEndian[4] = {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
                                       static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
    data_.insert(data_.end(), std::begin(bigEndian), std::end(bigEndian));
    return *this;
}

XdrWriter& XdrWriter::Opaque(std::span<const std::uint8_t> data) {
    U32(static_cast<std::uint32_t>(data.size()));
    data_.insert(data_.end(), data.begin(), data.end());
    data_.insert(data_.end(), Padding(data.size()), 0);
    return *this;
}

XdrWriter& XdrWriter::String(std::string_view text) {
    return Opaque({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

std::uint32_t XdrReader::U32() {
    // After one failed read, this and every later read return 0; the subtraction cannot wrap
    // because offset_ stays within the data.
    if (!ok_ || data_.size() - offset_ < 4) {
        ok_ = false;
        return 0;
    }
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        value = value << 8 | data_[offset_++];
    }
    return value;
}

bool XdrReader::Bool() {
    const std::uint32_t value = U32();
    // Values other than 0 and 1 fail the reader and read as false.
    if (value > 1) {
        ok_ = false;
    }
    return ok_ && value == 1;
}

std::span<const std::uint8_t> XdrReader::Opaque(std::size_t maxLength) {
    const std::uint32_t length = U32();
    // Worked in size_t so a length near 2^32 plus padding does not wrap; nothing is consumed
    // unless all padded bytes are present.
    const std::size_t padded = std::size_t{length} + Padding(length);
    if (!ok_ || length > maxLength || data_.size() - offset_ < padded) {
        ok_ = false;
        return {};
    }
    const auto bytes = data_.subspan(offset_, length);
    offset_ += padded;
    return bytes;
}

std::string XdrReader::String(std::size_t maxLength) {
    const auto bytes = Opaque(maxLength);
    return {bytes.begin(), bytes.end()};
}

Bytes FrameRecord(std::span<const std::uint8_t> record) {
    Bytes framed;
    FrameRecord(record, framed);
    return framed;
}

void FrameRecord(std::span<const std::uint8_t> record, Bytes& framed) {
    // A single fragment: a 12-byte record gets the mark bytes 80 00 00 0C.
    const std::uint32_t mark = kLastFragment | static_cast<std::uint32_t>(record.size());
    framed.clear();
    for (int shift = 24; shift >= 0; shift -= 8) {
        framed.push_back(static_cast<std::uint8_t>(mark >> shift));
    }
    framed.insert(framed.end(), record.begin(), record.end());
}

void RecordReader::Feed(std::span<const std::uint8_t> bytes) {
    // Once every buffered byte is consumed, the buffer is emptied before appending so it does not
    // keep growing.
    if (offset_ > 0 && offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

RecordReader::Result RecordReader::Next(Bytes& record) {
    while (!failed_) {
        if (buffer_.size() - offset_ < 4) {
            return Result::NeedMore;
        }
        XdrReader markReader{std::span(buffer_).subspan(offset_, 4)};
        const std::uint32_t mark = markReader.U32();
        const std::size_t length = mark & ~kLastFragment;
        // Counts fragments already assembled plus the announced one, before its bytes arrive;
        // after a failure every call returns TooLarge.
        if (assembling_.size() + length > maxRecord_) {
            failed_ = true;
            break;
        }
        // The mark stays unconsumed while its fragment is incomplete, so the next call reads it
        // again.
        if (buffer_.size() - offset_ - 4 < length) {
            return Result::NeedMore;
        }
        const auto fragment = buffer_.begin() + static_cast<std::ptrdiff_t>(offset_ + 4);
        assembling_.insert(assembling_.end(), fragment, fragment + static_cast<std::ptrdiff_t>(length));
        offset_ += 4 + length;
        if ((mark & kLastFragment) != 0) {
            // Swapped, not moved: both buffers keep their storage for the next records.
            record.swap(assembling_);
            assembling_.clear();
            // The consumed bytes are dropped once they outweigh what is left.
            if (offset_ > buffer_.size() / 2) {
                buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset_));
                offset_ = 0;
            }
            return Result::Record;
        }
    }
    return Result::TooLarge;
}

XdrWriter BeginCall(const CallHeader& header) {
    XdrWriter writer;
    BeginCall(writer, header);
    return writer;
}

void BeginCall(XdrWriter& writer, const CallHeader& header) {
    // Order: xid, call, RPC version 2, program, version, procedure; the caller appends arguments
    // after credentials and verifier.
    writer.U32(header.xid).U32(kCall).U32(kRpcVersion).U32(header.program).U32(header.version).U32(header.procedure);
    WriteNoAuth(writer);
    WriteNoAuth(writer);
}

bool ReadCall(XdrReader& reader, CallHeader& header) {
    header.xid = reader.U32();
    // A reply or another RPC version is refused, with xid already stored.
    if (reader.U32() != kCall || reader.U32() != kRpcVersion) {
        return false;
    }
    header.program = reader.U32();
    header.version = reader.U32();
    header.procedure = reader.U32();
    SkipAuth(reader);
    SkipAuth(reader);
    return reader.Ok();
}

XdrWriter BeginReply(std::uint32_t xid, AcceptStatus status) {
    XdrWriter writer;
    writer.U32(xid).U32(kReply).U32(kMessageAccepted);
    WriteNoAuth(writer);
    writer.U32(static_cast<std::uint32_t>(status));
    return writer;
}

XdrWriter VersionMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high) {
    XdrWriter writer = BeginReply(xid, AcceptStatus::ProgramMismatch);
    writer.U32(low).U32(high);
    return writer;
}

bool ReadReply(XdrReader& reader, ReplyHeader& header) {
    header.xid = reader.U32();
    if (reader.U32() != kReply) {
        return false;
    }
    // For a rejected reply only accepted is set, to false, and status keeps its earlier value.
    header.accepted = reader.U32() == kMessageAccepted;
    if (header.accepted) {
        SkipAuth(reader);
        const std::uint32_t status = reader.U32();
        // Status values above SystemError are read as SystemError.
        header.status = status <= static_cast<std::uint32_t>(AcceptStatus::SystemError)
                            ? static_cast<AcceptStatus>(status)
                            : AcceptStatus::SystemError;
    }
    return reader.Ok();
}

void WriteMapping(XdrWriter& writer, const PortMapping& mapping) {
    writer.U32(mapping.program).U32(mapping.version).U32(mapping.protocol).U32(mapping.port);
}

PortMapping ReadMapping(XdrReader& reader) {
    // Reads without checking; a short record shows up through the reader's Ok().
    PortMapping mapping;
    mapping.program = reader.U32();
    mapping.version = reader.U32();
    mapping.protocol = reader.U32();
    mapping.port = reader.U32();
    return mapping;
}

}  // namespace RuDad::OncRpc
