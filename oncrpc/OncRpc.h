// ONC RPC version 2 over TCP: XDR encoding of the basic types, record marking
// of the byte stream, and the call and reply headers (AUTH_NONE only). Both the
// VISA library's client and the simulated supply's server are built on it; it
// needs nothing beyond the standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace RuDad::OncRpc {

using Bytes = std::vector<std::uint8_t>;

// The port mapper, program 100000 version 2, on port 111.
inline constexpr std::uint32_t kPortmapProgram = 100000;
inline constexpr std::uint32_t kPortmapVersion = 2;
inline constexpr std::uint16_t kPortmapPort = 111;
enum PortmapProcedure : std::uint32_t { kPmapNull = 0, kPmapSet = 1, kPmapUnset = 2, kPmapGetPort = 3 };
inline constexpr std::uint32_t kProtocolTcp = 6;
inline constexpr std::uint32_t kProtocolUdp = 17;

enum class AcceptStatus : std::uint32_t {
    Success = 0,
    ProgramUnavailable = 1,
    ProgramMismatch = 2,
    ProcedureUnavailable = 3,
    GarbageArguments = 4,
    SystemError = 5,
};

// Appends XDR items: big-endian 4-byte units, opaque data and strings padded
// to a multiple of four.
class XdrWriter {
public:
    XdrWriter& U32(std::uint32_t value);
    XdrWriter& I32(std::int32_t value) { return U32(static_cast<std::uint32_t>(value)); }
    XdrWriter& Bool(bool value) { return U32(value ? 1 : 0); }
    // Variable-length opaque data: the length, the bytes, the padding.
    XdrWriter& Opaque(std::span<const std::uint8_t> data);
    XdrWriter& String(std::string_view text);
    // Empties the writer for the next message, keeping its storage.
    void Clear() { data_.clear(); }

    const Bytes& Data() const { return data_; }

private:
    Bytes data_;
};

// Reads XDR items from a buffer it does not own. A read past the end or an
// over-long item makes it fail for good: Ok() is then false and every later
// read gives zero or empty values.
class XdrReader {
public:
    explicit XdrReader(std::span<const std::uint8_t> data) : data_(data) {}

    std::uint32_t U32();
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    bool Bool();
    // Opaque data of at most maxLength bytes, viewed in place.
    std::span<const std::uint8_t> Opaque(std::size_t maxLength);
    std::string String(std::size_t maxLength);

    bool Ok() const { return ok_; }
    std::span<const std::uint8_t> Rest() const { return data_.subspan(offset_); }

private:
    std::span<const std::uint8_t> data_;
    std::size_t offset_ = 0;
    bool ok_ = true;
};

// Record marking: each record goes out as one last fragment, its 4-byte mark
// holding the length and the top bit.
Bytes FrameRecord(std::span<const std::uint8_t> record);
// The same into framed, which it replaces, keeping framed's storage.
void FrameRecord(std::span<const std::uint8_t> record, Bytes& framed);

// Gathers the records of a stream from the pieces it arrives in; fragments are
// joined. A record longer than the limit makes the stream unusable.
class RecordReader {
public:
    explicit RecordReader(std::size_t maxRecord) : maxRecord_(maxRecord) {}

    enum class Result { NeedMore, Record, TooLarge };
    void Feed(std::span<const std::uint8_t> bytes);
    // Moves the next whole record into record.
    Result Next(Bytes& record);

private:
    std::size_t maxRecord_;
    Bytes buffer_;
    std::size_t offset_ = 0;
    Bytes assembling_;
    bool failed_ = false;
};

struct CallHeader {
    std::uint32_t xid = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
};

// A call message with AUTH_NONE credentials; the procedure's arguments follow.
XdrWriter BeginCall(const CallHeader& header);
// The same appended to writer.
void BeginCall(XdrWriter& writer, const CallHeader& header);
// Reads a call message up to its arguments; false when it is none or not RPC version 2.
bool ReadCall(XdrReader& reader, CallHeader& header);

// An accepted reply; with Success the procedure's results follow.
XdrWriter BeginReply(std::uint32_t xid, AcceptStatus status);
// A reply to a call of an unknown version: the versions served.
XdrWriter VersionMismatchReply(std::uint32_t xid, std::uint32_t low, std::uint32_t high);

struct ReplyHeader {
    std::uint32_t xid = 0;
    bool accepted = false;  // false: MSG_DENIED
    AcceptStatus status = AcceptStatus::SystemError;
};
// Reads a reply message up to its results; false when it is no reply.
bool ReadReply(XdrReader& reader, ReplyHeader& header);

// The port mapper's mapping: program, version, protocol, port.
struct PortMapping {
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t protocol = 0;
    std::uint32_t port = 0;
};
void WriteMapping(XdrWriter& writer, const PortMapping& mapping);
PortMapping ReadMapping(XdrReader& reader);

}  // namespace RuDad::OncRpc
