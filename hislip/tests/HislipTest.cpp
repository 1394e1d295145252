/*
 * Googletest checks of the HiSLIP framing: exact bytes of a built message, packing of the
 * Initialize parameters, the size payload, the wording of codes, and the reader on streams cut
 * into pieces, with over-long payloads and with a bad prologue.
 */
#include "Hislip.h"

#include <gtest/gtest.h>

#include <string>

namespace RuDad::Hislip {
namespace {

// The text's bytes, with no NUL.
Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(HislipFraming, HeaderIsBigEndianAfterThePrologue) {
    const Bytes message = Build(MessageType::DataEnd, kRmtDelivered, 0xFFFFFF02u, "*IDN?\n");
    // "HS", type 7 (DataEnd), control 1, parameter 0xFFFFFF02, length 6, then the six payload
    // bytes.
    const Bytes expected{'H', 'S', 7, 1, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 6,
                         '*', 'I', 'D', 'N', '?', '\n'};
    EXPECT_EQ(message, expected);
}

TEST(HislipFraming, InitializeCarriesVersionAndVendorThenSessionId) {
    // 0x0100 shifted up 16, 'P' (0x50) shifted up 8, 'A' (0x41) in the low byte.
    EXPECT_EQ(InitializeParameter(kVersion10, {'P', 'A'}), 0x01005041u);
    const std::uint32_t response = InitializeResponseParameter(kVersion10, 0x1234);
    EXPECT_EQ(VersionOf(response), kVersion10);
    EXPECT_EQ(SessionIdOf(response), 0x1234);
    // 0x0101 is below 0x0200, so it is the common version.
    EXPECT_EQ(CommonVersion(0x0200, 0x0101), 0x0101);
}

TEST(HislipFraming, SizePayloadRoundTripsAndRefusesOtherLengths) {
    std::uint64_t size = 0;
    ASSERT_TRUE(ReadSize(SizePayload(0x0102030405060708ull), size));
    EXPECT_EQ(size, 0x0102030405060708ull);
    EXPECT_FALSE(ReadSize(Bytes(7), size));
}

// A stream cut at every byte still gives the same messages in order.
TEST(HislipReader, JoinsMessagesFromAnyPieces) {
    // 19 bytes of Data plus 16 of an empty DataEnd make a 35-byte stream.
    Bytes stream = Build(MessageType::Data, 0, 1, "abc");
    const Bytes second = Build(MessageType::DataEnd, 0, 3, "");
    stream.insert(stream.end(), second.begin(), second.end());
    // Every piece size from 1 to 35, each on a fresh reader with a limit of 16.
    for (std::size_t piece = 1; piece <= stream.size(); ++piece) {
        MessageReader reader(16);
        std::vector<Message> got;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            reader.Feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
            Message message;
            // After each piece Next is called until it stops giving a Message, as a client would.
            while (reader.Next(message) == MessageReader::Result::Message) {
                got.push_back(message);
            }
        }
        ASSERT_EQ(got.size(), 2u) << piece;
        EXPECT_TRUE(got[0].header.Is(MessageType::Data));
        EXPECT_EQ(got[0].payload, Of("abc"));
        EXPECT_EQ(got[1].header.parameter, 3u);
        EXPECT_TRUE(got[1].payload.empty());
    }
}

// An over-long payload, even one claiming 2^64-1 bytes, is reported and skipped
// without being buffered; the message after it is read normally.
TEST(HislipReader, SkipsAPayloadOverTheLimit) {
    MessageReader reader(4);
    Bytes stream = Build(MessageType::Data, 0, 1, "too long");
    const Bytes next = Build(MessageType::DataEnd, 0, 3, "ok");
    stream.insert(stream.end(), next.begin(), next.end());
    // 20 bytes: the 16-byte header and 4 of the 8 payload bytes, so TooLarge leaves 4 bytes owed.
    reader.Feed(std::span(stream).first(20));
    Message message;
    ASSERT_EQ(reader.Next(message), MessageReader::Result::TooLarge);
    EXPECT_EQ(message.header.payloadLength, 8u);
    // With bytes still owed no header is read.
    EXPECT_EQ(reader.Next(message), MessageReader::Result::NeedMore);
    // The 4 owed bytes are dropped, then the 18-byte DataEnd is buffered.
    reader.Feed(std::span(stream).subspan(20));
    ASSERT_EQ(reader.Next(message), MessageReader::Result::Message);
    EXPECT_EQ(message.payload, Of("ok"));

    MessageReader huge(1 << 20);
    Bytes header = Build(MessageType::Data, 0, 1, "");
    // Bytes 8 to 15 are the payload length; all 0xFF means 2^64-1.
    std::fill(header.begin() + 8, header.end(), 0xFF);
    huge.Feed(header);
    EXPECT_EQ(huge.Next(message), MessageReader::Result::TooLarge);
    EXPECT_EQ(message.header.payloadLength, ~0ull);
}

TEST(HislipReader, ABadPrologueEndsTheStreamUntilReset) {
    MessageReader reader(16);
    Bytes bad = Build(MessageType::Data, 0, 1, "x");
    // The prologue becomes "HX".
    bad[1] = 'X';
    reader.Feed(bad);
    Message message;
    EXPECT_EQ(reader.Next(message), MessageReader::Result::BadPrologue);
    // Feed drops this good message, so the reader still reports BadPrologue.
    reader.Feed(Build(MessageType::Data, 0, 1, "x"));
    EXPECT_EQ(reader.Next(message), MessageReader::Result::BadPrologue);
    reader.Reset();
    reader.Feed(Build(MessageType::Data, 0, 1, "x"));
    EXPECT_EQ(reader.Next(message), MessageReader::Result::Message);
}

TEST(HislipFraming, DescribesKnownAndDeviceDefinedCodes) {
    EXPECT_EQ(Describe(ErrorCode::MessageTooLarge), "Message too large");
    EXPECT_EQ(Describe(FatalCode::PoorlyFormedHeader), "Poorly formed message header");
    // 200 is past the table.
    EXPECT_EQ(Describe(static_cast<ErrorCode>(200)), "Device defined error");
    EXPECT_EQ(ErrorMessage(ErrorCode::MessageTooLarge),
              Build(MessageType::Error, 4, 0, std::string_view("Message too large")));
    // Byte 2 of a message is its type.
    EXPECT_EQ(ErrorMessage(FatalCode::InvalidInitialization)[2], static_cast<std::uint8_t>(MessageType::FatalError));
}

}  // namespace
}  // namespace RuDad::Hislip
