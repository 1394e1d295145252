#pragma once

#include <memory>
#include <thread>

#include "ClientSession.h"
#include "Instrument.h"
#include "TcpServer.h"
#include "TimerQueue.h"

namespace dcsim::test {

// The simulator served in-process on a free loopback port, on a thread of its own.
class ServerThread {
 public:
  explicit ServerThread(InstrumentConfig config = {})
      : instrument_(config, timers_),
        server_("127.0.0.1", 0, timers_, [this](ClientLink link, std::string name) {
          return ClientSession::create(instrument_, timers_, std::move(link), std::move(name));
        }),
        thread_([this] { server_.run(); }) {}
  ~ServerThread() {
    server_.requestStop();
    thread_.join();
  }

  std::uint16_t port() const { return server_.port(); }

 private:
  TimerQueue timers_;
  Instrument instrument_;
  TcpServer server_;
  std::thread thread_;
};

}  // namespace dcsim::test
