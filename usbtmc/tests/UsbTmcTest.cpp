/*
 * Checks the USBTMC codec against hand-built byte layouts, one case per test. It covers header and
 * message encoding, the refusal of broken headers, reply checks and the tag sequences. It also
 * checks that capabilities and notifications read back as written, and how MessageReader behaves
 * across split transfers and after Reset. Each test builds its own input with EncodeMessage or
 * EncodeHeader, and text through Of.
 */
#include "UsbTmc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace RuDad::UsbTmc;

// The string's characters only, with no terminating NUL.
Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// DEV_DEP_MSG_OUT as USBTMC lays it out: bTag and its inverse, TransferSize
// little-endian, EOM, and the data padded to four bytes.
TEST(UsbTmcTest, DevDepMsgOutHasTheWireLayoutOfTheClass) {
    // transferSize 0 is passed, but EncodeMessage sets it to 6, and the 6 data bytes are padded
    // with two zeros to 20.
    const Bytes message = EncodeMessage({kDevDepMsgOut, 0x05, 0, kEom, 0}, Of("*IDN?\n"));
    const Bytes expected{1, 0x05, 0xFA, 0, 6, 0, 0, 0, 0x01, 0, 0, 0, '*', 'I', 'D', 'N', '?', '\n', 0, 0};
    EXPECT_EQ(message, expected);
}

TEST(UsbTmcTest, RequestDevDepMsgInCarriesTheTermCharOnlyWhenAskedFor) {
    // 4096 is 0x1000, hence the bytes 00 10 00 00; the inverse of 0xFF is 0x00.
    const auto withTermChar = EncodeHeader({kRequestDevDepMsgIn, 0xFF, 4096, kTermCharEnabled, '\n'});
    const std::array<std::uint8_t, 12> expected{2, 0xFF, 0x00, 0, 0x00, 0x10, 0, 0, 0x02, '\n', 0, 0};
    EXPECT_EQ(withTermChar, expected);
    // transferSize, attributes and termChar are all given but dropped: only msgId, tag 7 and its
    // inverse 0xF8 appear.
    const auto trigger = EncodeHeader({kUsb488Trigger, 7, 1234, kEom, 'x'});
    const std::array<std::uint8_t, 12> triggerExpected{128, 7, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(trigger, triggerExpected);
}

TEST(UsbTmcTest, HeadersWithABrokenTagAreRefused) {
    auto bytes = EncodeHeader({kDevDepMsgIn, 9, 3, kEom, 0});
    ASSERT_TRUE(DecodeHeader(bytes));
    EXPECT_EQ(DecodeHeader(bytes)->transferSize, 3u);
    // Each entry breaks one check: 0xF7 is not the inverse of 9 (0xF6), reserved byte 3 becomes 1,
    // and the tag becomes 0.
    const std::array<std::pair<std::size_t, std::uint8_t>, 3> breaks{{{2, 0xF7}, {3, 1}, {1, 0}}};
    for (const auto& [at, value] : breaks) {
        auto broken = bytes;
        broken[at] = value;
        EXPECT_FALSE(DecodeHeader(broken)) << "byte " << at;
    }
    // Eleven bytes are one short of a header.
    EXPECT_FALSE(DecodeHeader(std::span(bytes).first(11)));
}

TEST(UsbTmcTest, RepliesAreCheckedAgainstTheRequest) {
    // Five data bytes padded to a 20-byte transfer.
    const Bytes reply = EncodeMessage({kDevDepMsgIn, 4, 0, kEom, 0}, Of("+1.5\n"));
    Reply got;
    ASSERT_EQ(DecodeReply(reply, 4, 100, got), ReplyCheck::Ok);
    EXPECT_EQ(std::string(got.data.begin(), got.data.end()), "+1.5\n");
    EXPECT_TRUE(got.eom);
    EXPECT_EQ(DecodeReply(reply, 3, 100, got), ReplyCheck::OtherTag);
    // A capacity of 4 is one less than the 5 bytes sent.
    EXPECT_EQ(DecodeReply(reply, 4, 4, got), ReplyCheck::Bad);
    // Sixteen bytes hold only 4 of the 5 data bytes.
    EXPECT_EQ(DecodeReply(std::span(reply).first(16), 4, 100, got), ReplyCheck::Bad);
    const Bytes out = EncodeMessage({kDevDepMsgOut, 4, 0, kEom, 0}, Of("x"));
    // A DEV_DEP_MSG_OUT is Bad even with the right tag.
    EXPECT_EQ(DecodeReply(out, 4, 100, got), ReplyCheck::Bad);
}

TEST(UsbTmcTest, TagsSkipZeroAndStatusTagsStayInTwoTo127) {
    EXPECT_EQ(NextTag(254), 255);
    EXPECT_EQ(NextTag(255), 1);
    EXPECT_EQ(NextStatusTag(126), 127);
    EXPECT_EQ(NextStatusTag(127), 2);
    // 0 lies below the range and restarts at 2, as 127 does.
    EXPECT_EQ(NextStatusTag(0), 2);
}

TEST(UsbTmcTest, CapabilitiesAndNotificationsReadBackAsWritten) {
    Capabilities caps;
    caps.termChar = caps.usb4882 = caps.remoteLocal = caps.trigger = caps.scpi = true;
    caps.deviceCaps488 = 0x07;
    const Bytes reply = EncodeCapabilities(caps);
    ASSERT_EQ(reply.size(), kCapabilitiesLength);
    // 4 | 2 | 1 for usb4882, remoteLocal and trigger.
    EXPECT_EQ(reply[14], 0x07);
    // The device bits 0x07 plus the SCPI bit 0x08.
    EXPECT_EQ(reply[15], 0x0F);
    const auto back = DecodeCapabilities(reply);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->remoteLocal && back->trigger && back->termChar && back->scpi && !back->talkOnly);
    Bytes failed = reply;
    failed[0] = kStatusFailed;
    EXPECT_FALSE(DecodeCapabilities(failed));

    const auto answer = EncodeNotification({false, 0x45, 0x50});
    // 0x80 | 0x45.
    EXPECT_EQ(answer[0], 0xC5);
    EXPECT_EQ(DecodeNotification(answer)->tag, 0x45);
    EXPECT_FALSE(DecodeNotification(answer)->serviceRequest);
    // The tag 0 given is ignored: a service request encodes as 0x81.
    const auto srq = EncodeNotification({true, 0, 0x40});
    EXPECT_EQ(srq[0], 0x81);
    EXPECT_TRUE(DecodeNotification(srq)->serviceRequest);
    // Bit 7 clear marks a vendor's notification, which is refused.
    const std::uint8_t vendor[2] = {0x01, 0};
    EXPECT_FALSE(DecodeNotification(vendor));
}

// The device's reader across transfers: a message split in two, a header split
// in two, the padding skipped, a message without data, then a broken header.
TEST(UsbTmcTest, MessageReaderJoinsTransfersAndSkipsPadding) {
    // Nine data bytes take 24. Then come two bare 12-byte headers and 12 bytes of 0xAA, whose byte
    // 2 is not the inverse 0x55: 60 bytes in all.
    Bytes stream = EncodeMessage({kDevDepMsgOut, 1, 0, kEom, 0}, Of("VOLT 1.5\n"));
    const auto request = EncodeHeader({kRequestDevDepMsgIn, 2, 100, 0, 0});
    stream.insert(stream.end(), request.begin(), request.end());
    const auto trigger = EncodeHeader({kUsb488Trigger, 3, 0, 0, 0});
    stream.insert(stream.end(), trigger.begin(), trigger.end());
    stream.insert(stream.end(), 12, 0xAA);

    MessageReader reader;
    std::string data;
    std::vector<std::uint8_t> completed;
    bool bad = false;
    // Seven-byte transfers put each header across two or three of them and split the data from its
    // three padding bytes.
    for (std::size_t at = 0; at < stream.size(); at += 7) {
        reader.Feed(std::span(stream).subspan(at, std::min<std::size_t>(7, stream.size() - at)));
        MessageReader::Piece piece;
        // Pieces are drawn until NeedMore; on BadHeader the loop breaks, since the reader has
        // already dropped the rest of that transfer.
        for (MessageReader::Result r; (r = reader.Next(piece)) != MessageReader::Result::NeedMore;) {
            if (r == MessageReader::Result::BadHeader) {
                bad = true;
                break;
            }
            data.append(piece.data.begin(), piece.data.end());
            // Messages without data still end with one empty last piece, so all three are
            // recorded.
            if (piece.last) completed.push_back(piece.header.msgId);
            if (piece.header.msgId == kRequestDevDepMsgIn) {
                EXPECT_EQ(piece.header.transferSize, 100u);
            }
        }
    }
    EXPECT_EQ(data, "VOLT 1.5\n");
    EXPECT_EQ(completed, (std::vector<std::uint8_t>{kDevDepMsgOut, kRequestDevDepMsgIn, kUsb488Trigger}));
    EXPECT_TRUE(bad);
}

TEST(UsbTmcTest, MessageReaderResetDropsAHalfReceivedMessage) {
    const Bytes first = EncodeMessage({kDevDepMsgOut, 1, 0, kEom, 0}, Of("0123456789"));
    MessageReader reader;
    // The header plus the first 3 of 10 data bytes.
    reader.Feed(std::span(first).first(15));
    MessageReader::Piece piece;
    ASSERT_EQ(reader.Next(piece), MessageReader::Result::Piece);
    EXPECT_TRUE(reader.InMessage());
    EXPECT_EQ(reader.Received(), 3u);
    // Without this, the reader would take the second message's first 7 bytes as the 7 data bytes
    // still owed.
    reader.Reset();
    const Bytes second = EncodeMessage({kDevDepMsgOut, 2, 0, kEom, 0}, Of("*CLS\n"));
    reader.Feed(second);
    ASSERT_EQ(reader.Next(piece), MessageReader::Result::Piece);
    EXPECT_EQ(piece.header.tag, 2);
    EXPECT_EQ(std::string(piece.data.begin(), piece.data.end()), "*CLS\n");
    EXPECT_TRUE(piece.last);
}

}  // namespace
