#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "Instrument.h"
#include "TimerQueue.h"

namespace dcsim::test {

// The instrument with in-memory clients and a clock that moves only when told.
class SessionBench {
 public:
  struct Client {
    std::shared_ptr<ClientSession> session;
    std::vector<std::string> writes;  // each write the session made, in order
    bool closed = false;

    std::string output() const {
      std::string all;
      for (const std::string& piece : writes) all += piece;
      return all;
    }
  };

  explicit SessionBench(InstrumentConfig config = {}) : instrument(config, timers) { primary = &connect(); }

  Client& connect() {
    Client& client = clients_.emplace_back();
    ClientLink link{[&client](std::string_view bytes) { client.writes.emplace_back(bytes); },
                    [&client] { client.closed = true; }};
    client.session = ClientSession::create(instrument, timers, std::move(link), "bench");
    return client;
  }

  // Sends one line and returns what the client received for it (cleared afterwards).
  std::string send(Client& client, const std::string& line) {
    client.session->receive(line + "\n");
    timers.runDue();
    std::string output = client.output();
    client.writes.clear();
    return output;
  }
  std::string send(const std::string& line) { return send(*primary, line); }

  void advance(std::chrono::milliseconds step) {
    now += step;
    timers.runDue();
  }

  TimePoint now{};
  TimerQueue timers{[this] { return now; }};
  Instrument instrument;
  Client* primary;

 private:
  std::deque<Client> clients_;
};

}  // namespace dcsim::test
