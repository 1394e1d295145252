/*
 * Keeps the SCPI error queue and the IEEE 488.2 event and status bytes. pushError sets the event
 * bit mapped to the error's code and queues an entry, and popError hands entries out oldest first.
 * statusByte works its summary bits out from the queue and the masks at every call.
 */
#include "StatusModel.h"

#include "ScpiErrors.h"

namespace dcsim {

StatusModel::StatusModel(std::size_t queueCapacity) : capacity_(queueCapacity < 1 ? 1 : queueCapacity) {}

void StatusModel::pushError(int code, const std::string& text) {
  esr_ |= eventBitForError(code);
  Entry entry{code, text.empty() ? std::string(errorText(code)) : text};
  // With capacity 10, the first nine errors are stored as given and the tenth place takes the
  // overflow entry. Later errors are dropped, but their event bit is still set. With capacity 1,
  // every error becomes the overflow entry.
  if (queue_.size() + 1 < capacity_) {
    queue_.push_back(std::move(entry));
  } else if (queue_.size() + 1 == capacity_) {
    // SCPI: the last free place reports that errors were lost.
    const int overflow = static_cast<int>(ScpiError::QueueOverflow);
    queue_.push_back(Entry{overflow, std::string(errorText(overflow))});
  }
}

std::string StatusModel::popError() {
  if (queue_.empty()) return "0,\"" + std::string(errorText(0)) + "\"";
  Entry entry = std::move(queue_.front());
  queue_.pop_front();
  return std::to_string(entry.code) + ",\"" + entry.text + "\"";
}

std::uint8_t StatusModel::readAndClearEvents() {
  const std::uint8_t value = esr_;
  esr_ = 0;
  return value;
}

std::uint8_t StatusModel::statusByte(bool messageAvailable) const {
  std::uint8_t stb = 0;
  if (!queue_.empty()) stb |= kErrorAvailable;
  if (messageAvailable) stb |= kMessageAvailable;
  if (esr_ & ese_) stb |= kEventSummary;
  // The master summary is derived from the other bits through sre_, which never holds bit 6, so it
  // cannot feed itself.
  if (stb & sre_) stb |= kMasterSummary;
  return stb;
}

void StatusModel::clear() {
  esr_ = 0;
  queue_.clear();
}

}  // namespace dcsim
