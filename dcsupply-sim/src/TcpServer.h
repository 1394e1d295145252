#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "StreamSession.h"
#include "TimerQueue.h"

namespace dcsim {

// Listens on one address, on one or more ports, and runs every client connection and every timer on one thread, so each
// client's message executes without interleaving with another's.
//
// Out of file descriptors it refuses the clients it cannot hold: it frees a descriptor kept in
// reserve, accepts and closes the connection, and takes the reserve back. When it cannot, it
// stops listening for a moment instead of finding a listener readable again and again.
class TcpServer {
 public:
  using SessionFactory = std::function<std::shared_ptr<StreamSession>(ClientLink link, std::string name)>;

  // Binds `address` (a numeric IPv4 or IPv6 address or a host name) and `port` (0 picks a free
  // port); throws std::system_error or std::runtime_error when it cannot.
  TcpServer(const std::string& address, std::uint16_t port, TimerQueue& timers, SessionFactory factory);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  std::uint16_t port() const { return listeners_.front().port; }
  // The address bound, in numeric form.
  const std::string& address() const { return address_; }
  // Also serves `port` (0 picks a free port) on the same address and thread, with sessions from
  // `factory`; returns the port. Throws std::system_error when it cannot bind.
  std::uint16_t addListener(std::uint16_t port, SessionFactory factory);
  // Connects to a client's own listener at the numeric IPv4 `host` and `port` (a VXI-11
  // interrupt channel), waiting up to a second, and serves the connection as an accepted
  // one, with the session from `factory`. The link writes to it; nullopt when it cannot.
  std::optional<ClientLink> connect(const std::string& host, std::uint16_t port, SessionFactory factory);
  // Serves until requestStop().
  void run();
  // Safe from another thread and from a signal handler.
  void requestStop();
  // Runs `work` on the server's thread, soon; safe from another thread (a
  // listener whose I/O blocks, such as the USB gadget's).
  void post(std::function<void()> work);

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

  std::uint16_t listen(const std::string& address, std::uint16_t port, SessionFactory factory);
  void acceptClients(const Listener& listener);
  // Serves a connected descriptor with a session from `factory`; returns its link.
  ClientLink addConnection(int fd, std::string name, const SessionFactory& factory);
  // Takes one waiting connection and closes it at once; false when it cannot (then it pauses).
  bool refuseClient(const Listener& listener);
  // Out of descriptors: stop polling the listeners for a while, then take
  // back the reserve and listen again.
  void pauseListening();
  void resumeListening();
  void readFrom(std::uint64_t id);
  void write(std::uint64_t id, std::string_view bytes);
  void flush(Connection& connection);
  void reap();

  TimerQueue& timers_;
  std::vector<Listener> listeners_;
  int reserveFd_ = -1;
  std::optional<Clock::time_point> listenAgainAt_;  // listening paused until then
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::string address_;
  std::atomic<bool> stop_{false};
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Connection> connections_;
};

}  // namespace dcsim
