#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "StreamSession.h"
#include "TimerQueue.h"

namespace dcsim {

// Listens on loopback and runs every client connection and every timer on one thread, so each
// client's message executes without interleaving with another's.
class TcpServer {
 public:
  using SessionFactory = std::function<std::shared_ptr<StreamSession>(ClientLink link, std::string name)>;

  // Binds 127.0.0.1:`port` (0 picks a free port); throws std::system_error when it cannot.
  TcpServer(std::uint16_t port, TimerQueue& timers, SessionFactory factory);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  std::uint16_t port() const { return listeners_.front().port; }
  // Also serves 127.0.0.1:`port` (0 picks a free port) on this thread, with sessions from `factory`;
  // returns the port. Throws std::system_error when it cannot bind.
  std::uint16_t addListener(std::uint16_t port, SessionFactory factory);
  // Serves until requestStop().
  void run();
  // Safe from another thread and from a signal handler.
  void requestStop();

 private:
  struct Connection {
    int fd;
    std::shared_ptr<StreamSession> session;
    std::string output;
    bool closing = false;  // close once the output is out
    bool dead = false;     // the peer is gone
  };

  struct Listener {
    int fd;
    std::uint16_t port;
    SessionFactory factory;
  };

  void acceptClients(const Listener& listener);
  void readFrom(std::uint64_t id);
  void write(std::uint64_t id, std::string_view bytes);
  void flush(Connection& connection);
  void reap();

  TimerQueue& timers_;
  std::vector<Listener> listeners_;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::atomic<bool> stop_{false};
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Connection> connections_;
};

}  // namespace dcsim
