// The simulator's USBTMC function, fed transfers and class requests as the
// gadget feeds it, without a USB stack.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Instrument.h"
#include "TimerQueue.h"
#include "UsbTmc.h"
#include "UsbTmcFunction.h"

namespace dcsim::test {
namespace {

namespace UsbTmc = RuDad::UsbTmc;

class UsbTmcFunctionTest : public testing::Test {
 protected:
  UsbTmcFunctionTest()
      : instrument_(InstrumentConfig{}, timers_),
        function_(instrument_, timers_,
                  {[this](UsbTmc::Bytes bytes) { bulkIn_.push_back(std::move(bytes)); },
                   [this](std::array<std::uint8_t, 2> bytes) { interrupts_.push_back(bytes); }}) {}

  void send(const std::string& text) {
    const UsbTmc::Bytes message = UsbTmc::EncodeMessage(
        {UsbTmc::kDevDepMsgOut, tag_ = UsbTmc::NextTag(tag_), 0, UsbTmc::kEom, 0},
        {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    function_.bulkOut(message.data(), message.size());
    timers_.runDue();
  }
  std::uint8_t request(std::uint32_t size) {
    tag_ = UsbTmc::NextTag(tag_);
    const auto header = UsbTmc::EncodeHeader({UsbTmc::kRequestDevDepMsgIn, tag_, size, 0, 0});
    function_.bulkOut(header.data(), header.size());
    return tag_;
  }
  // The data of the one reply sent since the last call, checked against its request.
  std::string reply(std::uint8_t tag, bool eom = true) {
    EXPECT_EQ(bulkIn_.size(), 1u);
    if (bulkIn_.empty()) return {};
    const UsbTmc::Bytes transfer = bulkIn_.front();
    bulkIn_.clear();
    EXPECT_NE(transfer.size() % UsbTmcFunction::kPacketSize, 0u) << "a transfer of whole packets";
    UsbTmc::Reply decoded;
    EXPECT_EQ(UsbTmc::DecodeReply(transfer, tag, 4096, decoded), UsbTmc::ReplyCheck::Ok);
    EXPECT_EQ(decoded.eom, eom);
    return {decoded.data.begin(), decoded.data.end()};
  }
  std::optional<UsbTmc::Bytes> control(std::uint8_t request, std::uint16_t value, std::uint8_t type = 0xA1) {
    return function_.control({type, request, value, 0, 8});
  }

  TimerQueue timers_;
  Instrument instrument_;
  std::vector<UsbTmc::Bytes> bulkIn_;
  std::vector<std::array<std::uint8_t, 2>> interrupts_;
  UsbTmcFunction function_;
  std::uint8_t tag_ = 0;
};

TEST_F(UsbTmcFunctionTest, AQueryIsAnsweredAtTheRequestAndTheStatusByteGoesToInterruptIn) {
  send("*IDN?\n");
  const auto stb = control(UsbTmc::kReadStatusByte, 5);
  ASSERT_TRUE(stb);
  EXPECT_EQ(*stb, (UsbTmc::Bytes{UsbTmc::kStatusSuccess, 5, 0}));
  ASSERT_EQ(interrupts_.size(), 1u);
  EXPECT_EQ(interrupts_[0][0], 0x85);
  EXPECT_EQ(interrupts_[0][1] & 0x10, 0x10) << "MAV with the reply waiting";
  const std::uint8_t tag = request(4096);
  EXPECT_EQ(reply(tag), "Pae Simulation,DC Supply Simulator,SIM0001,1.0\n");
}

// The service request notification goes out once when a bit "*SRE" enables
// becomes true, not again while it stays true, and again once it was cleared.
TEST_F(UsbTmcFunctionTest, AServiceRequestIsNotifiedOnInterruptInWhenItBegins) {
  send("*CLS;*ESE 1;*SRE 32;*OPC\n");
  ASSERT_EQ(interrupts_.size(), 1u);
  EXPECT_EQ(interrupts_[0][0], 0x81);
  EXPECT_EQ(interrupts_[0][1] & 0x20, 0x20) << "the event summary that asks";
  send("*ESE 1\n");
  EXPECT_EQ(interrupts_.size(), 1u);
  send("*CLS;*OPC\n");
  ASSERT_EQ(interrupts_.size(), 2u);
  EXPECT_EQ(interrupts_[1][0], 0x81);
}

// A reply that never came: the abort succeeds for that request's bTag only, a
// short packet ends the transfer, and the next query is answered right.
TEST_F(UsbTmcFunctionTest, AnAbortedRequestLeavesNothingForTheNextQuery) {
  const std::uint8_t waiting = request(4096);
  EXPECT_EQ(*control(UsbTmc::kInitiateAbortBulkIn, waiting + 1, 0xA2),
            (UsbTmc::Bytes{UsbTmc::kStatusTransferNotInProgress, waiting}));
  EXPECT_EQ(*control(UsbTmc::kInitiateAbortBulkIn, waiting, 0xA2), (UsbTmc::Bytes{UsbTmc::kStatusSuccess, waiting}));
  EXPECT_EQ(reply(waiting, false), "");
  EXPECT_EQ(control(UsbTmc::kCheckAbortBulkInStatus, 0, 0xA2)->at(0), UsbTmc::kStatusSuccess);
  send("*OPC?\n");
  const std::uint8_t tag = request(4096);
  EXPECT_EQ(reply(tag), "1\n");
  EXPECT_EQ(control(UsbTmc::kInitiateAbortBulkIn, tag, 0xA2)->at(0), UsbTmc::kStatusFailed);
}

TEST_F(UsbTmcFunctionTest, AReplyThatComesAfterTheAbortIsDropped) {
  instrument_.faults().setReplyDelay(std::chrono::milliseconds(1));
  send("*IDN?\n");
  const std::uint8_t waiting = request(4096);
  EXPECT_EQ(control(UsbTmc::kInitiateAbortBulkIn, waiting, 0xA2)->at(0), UsbTmc::kStatusSuccess);
  EXPECT_EQ(reply(waiting, false), "");
  instrument_.faults().setReplyDelay(std::chrono::milliseconds(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  timers_.runDue();
  send("*OPC?\n");
  EXPECT_EQ(reply(request(4096)), "1\n");
}

TEST_F(UsbTmcFunctionTest, AClearDropsTheReplyWaiting) {
  send("*IDN?\n");
  EXPECT_EQ(*control(UsbTmc::kInitiateClear, 0), UsbTmc::Bytes{UsbTmc::kStatusSuccess});
  EXPECT_EQ(control(UsbTmc::kCheckClearStatus, 0)->at(0), UsbTmc::kStatusSuccess);
  send("*OPC?\n");
  EXPECT_EQ(reply(request(4096)), "1\n");
}

// 50 bytes would make a transfer of one whole full-speed packet, which leaves a
// host waiting for a short one: 46 go first, the rest at the next request.
TEST_F(UsbTmcFunctionTest, AReplyOfWholePacketsIsSplit) {
  send("SIM:FAULT:ERR -100,\"" + std::string(42, 'x') + "\"\n");
  send("SYST:ERR?\n");
  const std::string first = reply(request(4096), false);
  EXPECT_EQ(first.size(), 46u);
  EXPECT_EQ(first + reply(request(4096)), "-100,\"" + std::string(42, 'x') + "\"\n");
}

TEST_F(UsbTmcFunctionTest, UnknownRequestsStall) {
  EXPECT_FALSE(control(99, 0));
  EXPECT_FALSE(control(UsbTmc::kGetCapabilities, 0, 0x21));
}

}  // namespace
}  // namespace dcsim::test
