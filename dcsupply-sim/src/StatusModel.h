#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace dcsim {

// IEEE 488.2 status reporting with the SCPI error queue: event status register and its enable
// mask, service request enable mask, and the status byte summarised from them.
class StatusModel {
 public:
  // Standard event status register bits.
  static constexpr std::uint8_t kOperationComplete = 0x01;
  static constexpr std::uint8_t kQueryError = 0x04;
  static constexpr std::uint8_t kDeviceError = 0x08;
  static constexpr std::uint8_t kExecutionError = 0x10;
  static constexpr std::uint8_t kCommandError = 0x20;

  // Status byte bits.
  static constexpr std::uint8_t kErrorAvailable = 0x04;
  static constexpr std::uint8_t kMessageAvailable = 0x10;
  static constexpr std::uint8_t kEventSummary = 0x20;
  static constexpr std::uint8_t kMasterSummary = 0x40;

  explicit StatusModel(std::size_t queueCapacity = 10);

  // Queues an error and sets the event bit of its class; an empty text takes the table's text.
  void pushError(int code, const std::string& text = {});
  // Oldest entry as `<code>,"<text>"`, or `0,"No error"` when the queue is empty.
  std::string popError();
  std::size_t errorCount() const { return queue_.size(); }

  void setEvents(std::uint8_t bits) { esr_ |= bits; }
  std::uint8_t events() const { return esr_; }
  std::uint8_t readAndClearEvents();

  void setEventEnable(std::uint8_t mask) { ese_ = mask; }
  std::uint8_t eventEnable() const { return ese_; }
  // Bit 6 of the service request enable mask cannot be set.
  void setServiceEnable(std::uint8_t mask) { sre_ = mask & ~kMasterSummary; }
  std::uint8_t serviceEnable() const { return sre_; }

  // The status byte as "*STB?" reports it; the output queue is the asking client's own.
  std::uint8_t statusByte(bool messageAvailable) const;

  // "*CLS": empties the event register and the error queue; the enable masks stay.
  void clear();

 private:
  struct Entry {
    int code;
    std::string text;
  };

  std::size_t capacity_;
  std::deque<Entry> queue_;
  std::uint8_t esr_ = 0;
  std::uint8_t ese_ = 0;
  std::uint8_t sre_ = 0;
};

}  // namespace dcsim
