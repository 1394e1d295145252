/*
 * Tests the ONC RPC layer and the VXI-11 messages built on it, checking byte-exact wire layouts,
 * padding, the reader's sticky failure, record reassembly and reply parsing. The GETPORT test
 * compares a whole framed call with fixed bytes and then parses it back. Malformed inputs are
 * table-driven, and each case checks that a later read still yields zero. Record reassembly is
 * repeated for several cut sizes, and the VXI-11 test writes eight messages back to back, then
 * reads them in the same order to prove each Read consumes exactly what its Write produced.
 */
#include "OncRpc.h"
#include "Vxi11Messages.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace RuDad::OncRpc;
namespace Vxi11 = RuDad::Vxi11;

// Each int becomes one byte, so the tests spell wire bytes directly; values are expected to be
// within 0..255.
Bytes Hex(std::initializer_list<int> values) { return Bytes(values.begin(), values.end()); }

// The port mapper's GETPORT call for the VXI-11 core channel over TCP, as
// RFC 5531 and RFC 1833 lay it out byte by byte.
TEST(OncRpcTest, GetPortCallHasTheWireLayoutOfTheStandard) {
    XdrWriter call = BeginCall({0x12345678, kPortmapProgram, kPortmapVersion, kPmapGetPort});
    WriteMapping(call, {Vxi11::kCoreProgram, Vxi11::kVersion, kProtocolTcp, 0});
    // The mark 0x80000038 is the last-fragment bit plus 56: a 40-byte call header (xid, type, RPC
    // version, program, version, procedure, then 8-byte credential and 8-byte verifier) plus the
    // 16-byte mapping.
    const Bytes framed = FrameRecord(call.Data());
    const Bytes expected = Hex({0x80, 0, 0, 56,                             // last fragment, 56 bytes
                                0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0,           // xid, CALL
                                0, 0, 0, 2, 0, 1, 0x86, 0xA0, 0, 0, 0, 2,     // RPC 2, program 100000, version 2
                                0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0,           // GETPORT, AUTH_NONE, empty body
                                0, 0, 0, 0, 0, 0, 0, 0,                       // verifier AUTH_NONE
                                0, 0x06, 0x07, 0xAF, 0, 0, 0, 1, 0, 0, 0, 6,  // core program, version 1, TCP
                                0, 0, 0, 0});
    EXPECT_EQ(framed, expected);

    // Skipping the 4-byte record mark makes the reader start at the xid.
    XdrReader reader{std::span(framed).subspan(4)};
    CallHeader header;
    ASSERT_TRUE(ReadCall(reader, header));
    EXPECT_EQ(header.xid, 0x12345678u);
    EXPECT_EQ(header.procedure, kPmapGetPort);
    EXPECT_EQ(ReadMapping(reader).program, Vxi11::kCoreProgram);
    EXPECT_TRUE(reader.Ok());
    // An empty remainder shows that ReadCall and ReadMapping together consumed exactly the 56 body
    // bytes.
    EXPECT_TRUE(reader.Rest().empty());
}

TEST(OncRpcTest, OpaqueDataIsPaddedToFourBytesAndReadBack) {
    XdrWriter writer;
    writer.String("*IDN?").U32(7);
    // Five characters need three zero bytes to reach 8, so the 7 sits at bytes 12 to 15 of 16.
    EXPECT_EQ(writer.Data(), Hex({0, 0, 0, 5, '*', 'I', 'D', 'N', '?', 0, 0, 0, 0, 0, 0, 7}));
    XdrReader reader(writer.Data());
    EXPECT_EQ(reader.String(16), "*IDN?");
    EXPECT_EQ(reader.U32(), 7u);
    EXPECT_TRUE(reader.Ok());
}

// A malformed item fails the reader for good, and later reads give nothing.
TEST(OncRpcTest, MalformedItemsFailTheReader) {
    // Capture-free lambdas convert to the plain function pointers the case table stores.
    const auto readU32 = [](XdrReader& r) { r.U32(); };
    const auto readOpaque = [](XdrReader& r) { r.Opaque(8); };
    const auto readBool = [](XdrReader& r) { r.Bool(); };
    const struct {
        const char* what;
        Bytes bytes;
        void (*read)(XdrReader&);
    } cases[] = {
        {"short integer", Hex({0, 0, 1}), readU32},
        {"opaque longer than its limit", Hex({0, 0, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}), readOpaque},
        {"opaque longer than the message", Hex({0, 0, 0, 4, 1, 2}), readOpaque},
        {"opaque without its padding", Hex({0, 0, 0, 1, 'x'}), readOpaque},
        {"length near 2^32", Hex({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}), readOpaque},
        {"bool that is neither 0 nor 1", Hex({0, 0, 0, 2}), readBool},
    };
    // Cases in order: 3 bytes cannot form a U32; length 9 exceeds the limit 8; length 4 has only 2
    // bytes; 1 byte lacks its 3 padding bytes; 0xFFFFFFFF must not wrap when padded; 2 is not a
    // valid bool.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XdrReader reader(c.bytes);
        c.read(reader);
        EXPECT_FALSE(reader.Ok());
        // Several cases still have 4 unread bytes here, so a zero result proves the failure
        // persists rather than coming from running out of data.
        EXPECT_EQ(reader.U32(), 0u);
    }
}

TEST(OncRpcTest, RecordsAreJoinedFromFragmentsAndPiecesOfAnyCut) {
    // Two fragments make the first record, one the second.
    const Bytes stream = Hex({0, 0, 0, 2, 'a', 'b', 0x80, 0, 0, 1, 'c', 0x80, 0, 0, 3, 'x', 'y', 'z'});
    // Pieces of 1, 3 and 5 bytes cut record marks and data at different offsets; 100 delivers the
    // whole stream in one Feed.
    for (std::size_t piece : {1u, 3u, 5u, 100u}) {
        SCOPED_TRACE(piece);
        RecordReader reader(16);
        std::vector<std::string> records;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
            Bytes record;
            // All records completed by this piece are drained before feeding the next.
            while (reader.Next(record) == RecordReader::Result::Record) {
                records.emplace_back(record.begin(), record.end());
            }
        }
        EXPECT_EQ(records, (std::vector<std::string>{"abc", "xyz"}));
    }
}

TEST(OncRpcTest, RecordOverTheLimitStopsTheStream) {
    // Each fragment fits the limit of 4, but joined they make 5 bytes, so the record as a whole is
    // refused.
    RecordReader reader(4);
    reader.Feed(Hex({0, 0, 0, 3, 'a', 'b', 'c', 0x80, 0, 0, 2, 'd', 'e'}));
    Bytes record;
    EXPECT_EQ(reader.Next(record), RecordReader::Result::TooLarge);
    reader.Feed(Hex({0x80, 0, 0, 1, 'f'}));
    // Even a valid 1-byte record is refused afterwards: the reader stays failed.
    EXPECT_EQ(reader.Next(record), RecordReader::Result::TooLarge);
}

TEST(OncRpcTest, RepliesAreReadWithTheirStatus) {
    XdrWriter success = BeginReply(9, AcceptStatus::Success);
    success.U32(1234);
    XdrReader reader(success.Data());
    ReplyHeader header;
    ASSERT_TRUE(ReadReply(reader, header));
    EXPECT_EQ(header.xid, 9u);
    EXPECT_TRUE(header.accepted);
    EXPECT_EQ(header.status, AcceptStatus::Success);
    EXPECT_EQ(reader.U32(), 1234u);

    const XdrWriter mismatch = VersionMismatchReply(10, 1, 1);
    XdrReader mismatchReader(mismatch.Data());
    ASSERT_TRUE(ReadReply(mismatchReader, header));
    EXPECT_EQ(header.status, AcceptStatus::ProgramMismatch);

    // xid 11, REPLY (1), MSG_DENIED (1), then reject status 0 (RPC version mismatch) with lowest
    // and highest supported version 2.
    const Bytes denied = Hex({0, 0, 0, 11, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 2});
    XdrReader deniedReader(denied);
    ASSERT_TRUE(ReadReply(deniedReader, header));
    EXPECT_FALSE(header.accepted);

    const XdrWriter call = BeginCall({12, 1, 1, 1});
    XdrReader callReader(call.Data());
    // A call message carries type 0 instead of REPLY, so it is not accepted as a reply.
    EXPECT_FALSE(ReadReply(callReader, header));
}

TEST(Vxi11MessagesTest, MessagesReadBackAsWritten) {
    const std::string text = "VOLT 5\n";
    // The span views text's bytes, and text lives until the end of the test.
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());

    XdrWriter writer;
    Vxi11::Write(writer, Vxi11::CreateLinkParms{7, true, 2500, "gpib0,5"});
    Vxi11::Write(writer, Vxi11::WriteParms{3, 1000, 2000, Vxi11::kFlagEnd, data});
    Vxi11::Write(writer, Vxi11::ReadParms{3, 512, 1000, 0, Vxi11::kFlagTermCharSet, '\n'});
    Vxi11::Write(writer, Vxi11::ReadResp{Vxi11::kNoError, Vxi11::kReasonEnd, data});
    Vxi11::Write(writer, Vxi11::ReadStbResp{Vxi11::kNoError, 0x50});
    // Only address and port are given; program, version and family keep their defaults, which the
    // program check below relies on.
    Vxi11::Write(writer, Vxi11::RemoteFunc{0x7F000001, 40001});
    Vxi11::Write(writer, Vxi11::EnableSrqParms{3, true, data});
    Vxi11::Write(writer, Vxi11::SrqParms{data});

    XdrReader reader(writer.Data());
    Vxi11::CreateLinkParms link;
    Vxi11::WriteParms write;
    Vxi11::ReadParms read;
    Vxi11::ReadResp readResp;
    Vxi11::ReadStbResp stb;
    Vxi11::Read(reader, link);
    Vxi11::Read(reader, write);
    Vxi11::Read(reader, read);
    Vxi11::Read(reader, readResp);
    Vxi11::Read(reader, stb);
    Vxi11::RemoteFunc remote;
    Vxi11::EnableSrqParms enable;
    Vxi11::SrqParms srq;
    Vxi11::Read(reader, remote);
    Vxi11::Read(reader, enable);
    Vxi11::Read(reader, srq);
    // One Ok() check covers all eight reads, since any failure would persist to the end.
    ASSERT_TRUE(reader.Ok());
    EXPECT_TRUE(reader.Rest().empty());
    EXPECT_EQ(link.device, "gpib0,5");
    EXPECT_TRUE(link.lockDevice);
    EXPECT_EQ(link.lockTimeout, 2500u);
    // write.data views the writer's buffer, which is still alive here.
    EXPECT_EQ(std::string(write.data.begin(), write.data.end()), text);
    EXPECT_EQ(write.flags, Vxi11::kFlagEnd);
    EXPECT_EQ(read.termChar, '\n');
    EXPECT_EQ(read.requestSize, 512u);
    EXPECT_EQ(readResp.reason, Vxi11::kReasonEnd);
    EXPECT_EQ(stb.stb, 0x50);
    EXPECT_EQ(remote.hostAddress, 0x7F000001u);
    EXPECT_EQ(remote.hostPort, 40001u);
    EXPECT_EQ(remote.program, Vxi11::kInterruptProgram);
    EXPECT_TRUE(enable.enable);
    EXPECT_EQ(std::string(srq.handle.begin(), srq.handle.end()), text);
}

}  // namespace
