#include "UsbTmcFunction.h"

#include <algorithm>

namespace dcsim {

namespace UsbTmc = RuDad::UsbTmc;

namespace {

// USB488 device capabilities: SR1, RL1 and DT1.
constexpr std::uint8_t kDeviceCaps488 = 0x07;
constexpr std::uint8_t kToInterface = 0xA1;
constexpr std::uint8_t kToEndpoint = 0xA2;

UsbTmc::Bytes statusReply(std::uint8_t status) { return {status}; }

}  // namespace

UsbTmcFunction::UsbTmcFunction(Instrument& instrument, TimerQueue& timers, Output output, LogFunction log)
    : instrument_(instrument), timers_(timers), out_(std::move(output)), log_(std::move(log)) {
  openSession();
  instrument_.addStatusListener([self = std::weak_ptr<UsbTmcFunction*>(self_)] {
    if (const auto function = self.lock()) (*function)->checkServiceRequest();
  });
}

void UsbTmcFunction::openSession() {
  // A session that a clear replaced may still send a delayed reply: it goes nowhere.
  if (live_) *live_ = false;
  live_ = std::make_shared<bool>(true);
  ClientLink link{[this, generation = live_](std::string_view bytes) {
                    if (!*generation) return;
                    output_.append(bytes);
                    answerRead();
                  },
                  [this, generation = live_] {
                    if (!*generation) return;
                    // A dropped connection has no USB counterpart: the host just gets no reply.
                    log("session dropped");
                    output_.clear();
                    timers_.after(std::chrono::milliseconds(0), [this] { openSession(); });
                  }};
  session_ = ClientSession::create(instrument_, timers_, std::move(link), "usb", log_);
}

void UsbTmcFunction::bulkOut(const std::uint8_t* data, std::size_t size) {
  if (halted_) return;
  reader_.Feed({data, size});
  UsbTmc::MessageReader::Piece piece;
  for (;;) {
    switch (reader_.Next(piece)) {
      case UsbTmc::MessageReader::Result::NeedMore:
        return;
      case UsbTmc::MessageReader::Result::BadHeader:
        log("bad bulk-OUT header; waiting for an abort or a clear");
        halted_ = true;
        return;
      case UsbTmc::MessageReader::Result::Piece:
        take(piece);
        break;
    }
  }
}

void UsbTmcFunction::take(const UsbTmc::MessageReader::Piece& piece) {
  switch (piece.header.msgId) {
    case UsbTmc::kDevDepMsgOut:
      // USB488: a message with REN asserted puts the device in its remote state.
      if (renAsserted_) instrument_.setRemote(true);
      if (!piece.data.empty()) {
        session_->receive({reinterpret_cast<const char*>(piece.data.data()), piece.data.size()});
      }
      break;
    case UsbTmc::kRequestDevDepMsgIn:
      if (piece.header.transferSize == 0) break;
      log("read request " + std::to_string(piece.header.tag) + " for " + std::to_string(piece.header.transferSize) +
          " bytes");
      pending_ = ReadRequest{piece.header.tag, piece.header.transferSize,
                             (piece.header.attributes & UsbTmc::kTermCharEnabled)
                                 ? std::optional<char>(static_cast<char>(piece.header.termChar))
                                 : std::nullopt};
      answerRead();
      break;
    case UsbTmc::kUsb488Trigger:
      // The supply has no trigger system.
      log("trigger");
      break;
    default:
      log("message " + std::to_string(piece.header.msgId) + " ignored");
      break;
  }
}

void UsbTmcFunction::answerRead() {
  if (!pending_ || output_.empty()) return;
  std::size_t count = std::min<std::size_t>(pending_->size, output_.size());
  if (pending_->termChar) {
    const std::size_t at = output_.find(*pending_->termChar);
    if (at < count) count = at + 1;
  }
  // A transfer of whole packets would leave the host waiting for a short one:
  // four bytes fewer go now, the rest at the next request.
  if (UsbTmc::PaddedSize(count) % kPacketSize == 0) count -= UsbTmc::kAlignment;
  // Every response message ends in a line feed, sent with EOM.
  const bool eom = output_[count - 1] == '\n';
  const UsbTmc::BulkHeader header{UsbTmc::kDevDepMsgIn, pending_->tag, 0,
                                  static_cast<std::uint8_t>(eom ? UsbTmc::kEom : 0), 0};
  out_.bulkIn(UsbTmc::EncodeMessage(
      header, {reinterpret_cast<const std::uint8_t*>(output_.data()), count}));
  lastSentTag_ = pending_->tag;
  output_.erase(0, count);
  pending_.reset();
}

std::optional<UsbTmc::Bytes> UsbTmcFunction::control(const SetupRequest& setup) {
  log("class request " + std::to_string(setup.request) + " value " + std::to_string(setup.value));
  const bool toInterface = setup.requestType == kToInterface;
  const bool toEndpoint = setup.requestType == kToEndpoint;
  if (!toInterface && !toEndpoint) return std::nullopt;
  const auto tag = static_cast<std::uint8_t>(setup.value);
  switch (setup.request) {
    case UsbTmc::kGetCapabilities: {
      UsbTmc::Capabilities caps;
      caps.termChar = caps.usb4882 = caps.remoteLocal = caps.trigger = caps.scpi = true;
      caps.deviceCaps488 = kDeviceCaps488;
      return UsbTmc::EncodeCapabilities(caps);
    }
    case UsbTmc::kInitiateAbortBulkOut: {
      halted_ = false;
      if (!reader_.InMessage()) return UsbTmc::Bytes{UsbTmc::kStatusFailed, tag};
      if (reader_.Tag() != tag) return UsbTmc::Bytes{UsbTmc::kStatusTransferNotInProgress, reader_.Tag()};
      log("bulk-OUT transfer " + std::to_string(tag) + " aborted");
      abortedBytes_ = reader_.Received();
      reader_.Reset();
      return UsbTmc::Bytes{UsbTmc::kStatusSuccess, tag};
    }
    case UsbTmc::kCheckAbortBulkOutStatus: {
      UsbTmc::Bytes reply(UsbTmc::kCheckAbortLength, 0);
      reply[0] = UsbTmc::kStatusSuccess;
      for (int i = 0; i < 4; ++i) reply[4 + i] = static_cast<std::uint8_t>(abortedBytes_ >> (8 * i));
      return reply;
    }
    case UsbTmc::kInitiateAbortBulkIn:
      return abortBulkIn(tag);
    case UsbTmc::kCheckAbortBulkInStatus: {
      UsbTmc::Bytes reply(UsbTmc::kCheckAbortLength, 0);
      reply[0] = UsbTmc::kStatusSuccess;
      return reply;
    }
    case UsbTmc::kInitiateClear:
      log("clear");
      reader_.Reset();
      halted_ = false;
      pending_.reset();
      output_.clear();
      openSession();
      return statusReply(UsbTmc::kStatusSuccess);
    case UsbTmc::kCheckClearStatus:
      return UsbTmc::Bytes{UsbTmc::kStatusSuccess, 0};
    case UsbTmc::kReadStatusByte:
      return statusByte(tag);
    case UsbTmc::kRenControl:
      renAsserted_ = (setup.value & 0x01) != 0;
      if (!renAsserted_) instrument_.setRemote(false);
      return statusReply(UsbTmc::kStatusSuccess);
    case UsbTmc::kGoToLocal:
      instrument_.setRemote(false);
      return statusReply(UsbTmc::kStatusSuccess);
    case UsbTmc::kLocalLockout:
      // The simulated front panel has no local key to lock.
      return statusReply(UsbTmc::kStatusSuccess);
    default:
      return std::nullopt;
  }
}

// The reply the aborted request asked for is dropped, also when it comes late
// (the session that owes it is replaced), and a short packet ends the transfer
// the host reads off. A request already answered has nothing left to abort.
UsbTmc::Bytes UsbTmcFunction::abortBulkIn(std::uint8_t tag) {
  if (!pending_) {
    return UsbTmc::Bytes{lastSentTag_ == tag ? UsbTmc::kStatusFailed : UsbTmc::kStatusTransferNotInProgress, tag};
  }
  if (pending_->tag != tag) return UsbTmc::Bytes{UsbTmc::kStatusTransferNotInProgress, pending_->tag};
  log("bulk-IN transfer " + std::to_string(tag) + " aborted");
  pending_.reset();
  output_.clear();
  openSession();
  const auto header = UsbTmc::EncodeHeader({UsbTmc::kDevDepMsgIn, tag, 0, 0, 0});
  out_.bulkIn(UsbTmc::Bytes(header.begin(), header.end()));
  return UsbTmc::Bytes{UsbTmc::kStatusSuccess, tag};
}

// With an interrupt-IN endpoint the status byte goes there, tagged; the control reply's is zero.
UsbTmc::Bytes UsbTmcFunction::statusByte(std::uint8_t tag) {
  const std::uint8_t stb = instrument_.status().statusByte(!output_.empty());
  out_.interruptIn(UsbTmc::EncodeNotification({false, tag, stb}));
  return UsbTmc::Bytes{UsbTmc::kStatusSuccess, tag, 0};
}

void UsbTmcFunction::checkServiceRequest() {
  const std::uint8_t stb = instrument_.status().statusByte(!output_.empty());
  const bool requesting = (stb & instrument_.status().serviceEnable()) != 0;
  if (requesting && !requesting_) {
    log("service request");
    out_.interruptIn(UsbTmc::EncodeNotification({true, 1, stb}));
  }
  requesting_ = requesting;
}

void UsbTmcFunction::reset() {
  reader_.Reset();
  halted_ = false;
  pending_.reset();
  output_.clear();
  renAsserted_ = false;
  requesting_ = false;
  openSession();
}

}  // namespace dcsim
