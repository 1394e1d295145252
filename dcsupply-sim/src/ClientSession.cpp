/*
 * Simulates a SCPI client session one program message at a time. Received bytes are cut into
 * lines, each line is parsed into units the instrument executes, and the replies of one message
 * leave as one newline-ended response. busy_ holds the queue while a message runs. A unit may ask
 * to be retried later, and the fault plan may delay, garble, cut or segment a reply; each of these
 * resumes through the timer queue, and finishMessage releases busy_ and starts the next line.
 */
#include "ClientSession.h"

#include "ScpiErrors.h"

namespace dcsim {

namespace {
constexpr std::string_view kGarbage = "#\x7f?GARBAGE?\x01#";
constexpr std::chrono::milliseconds kPieceGap{5};  // lets each piece leave as a segment of its own
}  // namespace

// resumeAt relies on weak_from_this, so a session must be owned by a shared_ptr, which create
// provides.
std::shared_ptr<ClientSession> ClientSession::create(Instrument& instrument, TimerQueue& timers, ClientLink link,
                                                     std::string name, LogFunction log) {
  return std::shared_ptr<ClientSession>(
      new ClientSession(instrument, timers, std::move(link), std::move(name), std::move(log)));
}

ClientSession::ClientSession(Instrument& instrument, TimerQueue& timers, ClientLink link, std::string name,
                             LogFunction log)
    : instrument_(instrument), timers_(timers), link_(std::move(link)), name_(std::move(name)), log_(std::move(log)) {}

void ClientSession::receive(std::string_view bytes) {
  if (closed_) return;
  takeLines(bytes);
  processInput();
}

void ClientSession::takeLines(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    // A line that would exceed kMaxMessageBytes is dropped whole. Its bytes are freed, a nullopt
    // marker takes its place in the queue, and the rest up to the next newline is skipped, even
    // across calls.
    if (!discarding_ && partial_.size() + piece.size() > kMaxMessageBytes) {
      partial_.clear();
      partial_.shrink_to_fit();
      discarding_ = true;
      lines_.emplace_back(std::nullopt);  // its error is queued when the session reaches it
    }
    if (!discarding_) partial_.append(piece);
    // Without a newline the piece stays in partial_ for the next call.
    if (end == std::string_view::npos) break;
    if (!discarding_) {
      if (!partial_.empty() && partial_.back() == '\r') partial_.pop_back();
      lines_.emplace_back(std::move(partial_));
      partial_.clear();
    }
    // A newline ends any discarded line, so the line after it starts fresh.
    discarding_ = false;
  }
}

void ClientSession::processInput() {
  // Messages completed from inside this loop must not start a nested one.
  if (processing_) return;
  processing_ = true;
  // One message runs at a time. While a message waits on a timer, later lines stay queued until
  // finishMessage calls back in.
  while (!busy_ && !closed_ && !lines_.empty()) {
    std::optional<std::string> line = std::move(lines_.front());
    lines_.pop_front();
    ++messagesStarted_;
    if (link_.dropUnreadAnswer && link_.dropUnreadAnswer()) {
      log("--", "unread answer discarded by the next message");
      instrument_.status().pushError(static_cast<int>(ScpiError::QueryInterrupted));
    }
    if (!line) {
      log("<-", "(line over " + std::to_string(kMaxMessageBytes) + " bytes discarded)");
      instrument_.status().pushError(static_cast<int>(ScpiError::TooMuchData));
      continue;
    }
    const std::string& message = *line;
    log("<-", message);
    if (instrument_.faults().dropOnMessage()) {
      log("--", "dropping the connection (fault)");
      close();
      break;
    }
    std::vector<ProgramUnit> units = parseProgramMessage(message);
    units_.assign(std::make_move_iterator(units.begin()), std::make_move_iterator(units.end()));
    busy_ = true;
    runUnits();
  }
  processing_ = false;
}

void ClientSession::runUnits() {
  while (!units_.empty()) {
    // The second argument tells the instrument whether this message already has replies. A unit
    // that asks for a retry stays at the front and runs again when the timer fires.
    UnitOutcome outcome = instrument_.execute(units_.front(), !replies_.empty());
    if (outcome.retryAt) {
      resumeAt(*outcome.retryAt, &ClientSession::runUnits);
      return;
    }
    units_.pop_front();
    if (outcome.reply) replies_.push_back(std::move(*outcome.reply));
  }
  if (replies_.empty()) {
    finishMessage();
    return;
  }
  // IEEE 488.2: the responses to one program message form one response message.
  std::string text;
  for (const std::string& reply : replies_) text += (text.empty() ? "" : ";") + reply;
  replies_.clear();
  pendingReply_ = std::move(text);
  pendingPlan_ = instrument_.faults().planReply();
  if (pendingPlan_.delay.count() > 0) {
    log("--", "reply delayed by " + std::to_string(pendingPlan_.delay.count()) + " ms (fault)");
    resumeAt(timers_.now() + pendingPlan_.delay, &ClientSession::sendReply);
    return;
  }
  sendReply();
}

void ClientSession::sendReply() {
  if (pendingPlan_.garbage) pendingReply_ = kGarbage;
  log("->", pendingReply_);
  pendingReply_.push_back('\n');
  // The newline is already appended, so a cut writes half of the whole text: "1.0", 3 bytes of
  // "1.000\n".
  if (pendingPlan_.cut) {
    log("--", "reply cut and connection dropped (fault)");
    link_.write(std::string_view(pendingReply_).substr(0, pendingReply_.size() / 2));
    close();
    return;
  }
  pendingOffset_ = 0;
  writeNextPiece();
}

void ClientSession::writeNextPiece() {
  // A segment size of zero sends the reply in one write. Otherwise a 10-byte reply in 4-byte
  // pieces goes out as 4, 4 and 2 bytes, 5 ms apart.
  const std::size_t pieceBytes = pendingPlan_.segmentBytes ? pendingPlan_.segmentBytes : pendingReply_.size();
  const std::size_t end = std::min(pendingReply_.size(), pendingOffset_ + pieceBytes);
  link_.write(std::string_view(pendingReply_).substr(pendingOffset_, end - pendingOffset_));
  pendingOffset_ = end;
  if (end < pendingReply_.size()) {
    resumeAt(timers_.now() + kPieceGap, &ClientSession::writeNextPiece);
    return;
  }
  pendingReply_.clear();
  finishMessage();
}

void ClientSession::finishMessage() {
  busy_ = false;
  processInput();
}

void ClientSession::resumeAt(TimePoint when, void (ClientSession::*step)()) {
  std::weak_ptr<ClientSession> self = weak_from_this();
  timers_.at(when, [self, step] {
    // Through the weak pointer, a destroyed session's timers do nothing, and a closed session
    // skips the step.
    if (auto session = self.lock(); session && !session->closed_) ((*session).*step)();
  });
}

void ClientSession::close() {
  closed_ = true;
  link_.close();
}

void ClientSession::log(std::string_view direction, std::string_view text) const {
  if (log_) log_(name_ + " " + std::string(direction) + " " + std::string(text));
}

}  // namespace dcsim
