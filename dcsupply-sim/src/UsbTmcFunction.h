#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "Instrument.h"
#include "TimerQueue.h"
#include "UsbTmc.h"

namespace dcsim {

// The instrument as a USBTMC/USB488 interface: bulk-OUT transfers in, class
// requests answered, DEV_DEP_MSG_IN replies and interrupt-IN notifications
// out through the callbacks. It does no I/O; the USB gadget feeds it on the
// server's thread. The one host is one SCPI client session.
class UsbTmcFunction {
 public:
  struct Output {
    std::function<void(RuDad::UsbTmc::Bytes)> bulkIn;
    std::function<void(std::array<std::uint8_t, 2>)> interruptIn;
  };
  struct SetupRequest {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
  };
  // The packet size the replies avoid a multiple of (full speed's, which divides high speed's).
  static constexpr std::size_t kPacketSize = 64;

  UsbTmcFunction(Instrument& instrument, TimerQueue& timers, Output output, LogFunction log = {});

  // One bulk-OUT transfer as received.
  void bulkOut(const std::uint8_t* data, std::size_t size);
  // A class request's reply, nothing to stall it.
  std::optional<RuDad::UsbTmc::Bytes> control(const SetupRequest& setup);
  // The host went away (gadget disabled or unbound): a new host starts afresh.
  void reset();
 private:
  struct ReadRequest {
    std::uint8_t tag;
    std::uint32_t size;
    std::optional<char> termChar;
  };

  void openSession();
  void take(const RuDad::UsbTmc::MessageReader::Piece& piece);
  // Sends the reply a pending REQUEST_DEV_DEP_MSG_IN asked for, once output waits.
  void answerRead();
  RuDad::UsbTmc::Bytes abortBulkIn(std::uint8_t tag);
  RuDad::UsbTmc::Bytes statusByte(std::uint8_t tag);
  // Sends the USB488 service request notification on interrupt-IN when a bit
  // that "*SRE" enables has just become true for the host.
  void checkServiceRequest();
  void log(const std::string& text) const {
    if (log_) log_("usb " + text);
  }

  Instrument& instrument_;
  TimerQueue& timers_;
  Output out_;
  LogFunction log_;
  std::shared_ptr<ClientSession> session_;
  std::shared_ptr<bool> live_;  // false once session_ is replaced
  RuDad::UsbTmc::MessageReader reader_;
  bool halted_ = false;  // a bad header: bulk-OUT is ignored until an abort or clear
  std::string output_;
  std::optional<ReadRequest> pending_;
  std::optional<std::uint8_t> lastSentTag_;
  std::uint32_t abortedBytes_ = 0;  // of the last bulk-OUT transfer aborted
  bool renAsserted_ = false;
  bool requesting_ = false;
  // The instrument's status listener holds this weakly: it outlives the function.
  std::shared_ptr<UsbTmcFunction*> self_ = std::make_shared<UsbTmcFunction*>(this);
};

}  // namespace dcsim
