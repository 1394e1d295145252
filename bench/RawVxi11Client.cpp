/*
 * Speaks ONC RPC over TCP to a VXI-11 core channel with no VISA layer in between. The constructor
 * asks the port mapper for the core port, creates a link to inst0 and encodes the device_read call
 * once. WriteCall encodes a device_write once, so the benchmark loop only sends bytes. Write and
 * Read hand encoded calls to Call, which sends them, reads one record-marked reply into the fixed
 * reply buffer and checks that the RPC was accepted. The reader Call returns works on that buffer,
 * which the next call overwrites.
 */
#include "bench/RawVxi11Client.h"

#include "Vxi11Messages.h"

#include "bench/LoopbackSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace RuDad::PaeBench {

namespace {

constexpr std::uint32_t kXid = 1;
constexpr int kTimeoutMs = 3000;
// The high bit of a record mark flags the last fragment, and the low 31 bits hold the fragment's
// length.
constexpr std::uint32_t kLastFragment = 0x80000000u;
// What a VISA read asks for: its session's whole receive buffer.
constexpr std::uint32_t kReadRequestSize = 4096;

}  // namespace

RawVxi11Client::RawVxi11Client()
{
    // The port mapper names the core channel's port; its connection serves this one call.
    std::uint16_t corePort = 0;
    {
        // The member socket is used here so that Call serves the port-mapper exchange too. It is
        // closed and reset to -1 before the core channel is opened.
        socket = ConnectToLoopback(OncRpc::kPortmapPort, kTimeoutMs);
        OncRpc::XdrWriter call = OncRpc::BeginCall({kXid, OncRpc::kPortmapProgram, OncRpc::kPortmapVersion,
                                                    OncRpc::kPmapGetPort});
        OncRpc::WriteMapping(call, {Vxi11::kCoreProgram, Vxi11::kVersion, OncRpc::kProtocolTcp, 0});
        OncRpc::XdrReader results = Call(OncRpc::FrameRecord(call.Data()));
        // GETPORT answers with a single port number, which is narrowed here to 16 bits.
        corePort = static_cast<std::uint16_t>(results.U32());
        ::close(socket);
        socket = -1;
    }
    socket = ConnectToLoopback(corePort, kTimeoutMs);
    OncRpc::XdrWriter parms;
    Vxi11::Write(parms, Vxi11::CreateLinkParms{0, false, 0, "inst0"});
    OncRpc::XdrReader results = Call(Framed(Vxi11::kCreateLink, parms));
    Vxi11::CreateLinkResp created;
    Vxi11::Read(results, created);
    // Both the decoding state and the VXI-11 error code must pass before the link id is kept.
    if (!results.Ok() || created.error != Vxi11::kNoError) {
        throw std::runtime_error("create_link failed");
    }
    link = created.link;
    OncRpc::XdrWriter read;
    // This is encoded once with the link id, so every Read resends identical bytes.
    Vxi11::Write(read, Vxi11::ReadParms{link, kReadRequestSize, kTimeoutMs, kTimeoutMs, 0, '\n'});
    readCall = Framed(Vxi11::kDeviceRead, read);
}

RawVxi11Client::~RawVxi11Client()
{
    if (socket >= 0) {
        ::close(socket);
    }
}

OncRpc::Bytes RawVxi11Client::Framed(std::uint32_t procedure, const OncRpc::XdrWriter& arguments) const
{
    OncRpc::XdrWriter call = OncRpc::BeginCall({kXid, Vxi11::kCoreProgram, Vxi11::kVersion, procedure});
    OncRpc::Bytes record = call.Data();
    // The procedure's arguments follow the call header within one record, and FrameRecord then
    // puts the record mark in front of the whole record.
    record.insert(record.end(), arguments.Data().begin(), arguments.Data().end());
    return OncRpc::FrameRecord(record);
}

OncRpc::Bytes RawVxi11Client::WriteCall(std::string_view message) const
{
    OncRpc::XdrWriter parms;
    Vxi11::Write(parms, Vxi11::WriteParms{link, kTimeoutMs, kTimeoutMs, Vxi11::kFlagEnd,
                                          {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()}});
    return Framed(Vxi11::kDeviceWrite, parms);
}

void RawVxi11Client::Write(std::span<const std::uint8_t> writeCall)
{
    Vxi11::WriteResp written;
    OncRpc::XdrReader results = Call(writeCall);
    Vxi11::Read(results, written);
    // The reply is checked twice: once for decoding and once for the device's own error code.
    if (!results.Ok() || written.error != Vxi11::kNoError) {
        throw std::runtime_error("device_write failed");
    }
}

std::span<const std::uint8_t> RawVxi11Client::Read()
{
    OncRpc::XdrReader results = Call(readCall);
    Vxi11::ReadResp data;
    Vxi11::Read(results, data);
    if (!results.Ok() || data.error != Vxi11::kNoError) {
        throw std::runtime_error("device_read failed");
    }
    return data.data;
}

OncRpc::XdrReader RawVxi11Client::Call(std::span<const std::uint8_t> framed)
{
    SendWhole(socket, framed.data(), framed.size());
    std::uint8_t mark[4];
    ReceiveExactly(mark, sizeof mark);
    // The record mark is big-endian: the bytes 80 00 00 1C give the header 0x8000001C, the last
    // fragment, 28 bytes long.
    const std::uint32_t header = static_cast<std::uint32_t>(mark[0]) << 24 | static_cast<std::uint32_t>(mark[1]) << 16 |
                                 static_cast<std::uint32_t>(mark[2]) << 8 | mark[3];
    const std::uint32_t length = header & ~kLastFragment;
    // A reply that comes in several fragments, or one longer than the 8192-byte buffer, is refused
    // rather than reassembled.
    if ((header & kLastFragment) == 0 || length > sizeof reply) {
        throw std::runtime_error("a reply in more than one fragment, or longer than the buffer");
    }
    ReceiveExactly(reply, length);
    OncRpc::XdrReader results(std::span<const std::uint8_t>(reply, length));
    OncRpc::ReplyHeader replyHeader;
    // Reading the reply header moves the reader past it, so the caller decodes the procedure's
    // results directly.
    if (!OncRpc::ReadReply(results, replyHeader) || !replyHeader.accepted ||
        replyHeader.status != OncRpc::AcceptStatus::Success) {
        throw std::runtime_error("the call was not accepted");
    }
    return results;
}

void RawVxi11Client::ReceiveExactly(std::uint8_t* data, std::size_t count)
{
    // Loops because TCP may deliver the record in pieces. Each recv is bounded by the socket's
    // receive timeout.
    for (std::size_t got = 0; got < count;) {
        const ssize_t received = ::recv(socket, data + got, count - got, 0);
        if (received <= 0) {
            throw std::runtime_error("no reply from the simulated supply");
        }
        got += static_cast<std::size_t>(received);
    }
}

}  // namespace RuDad::PaeBench
