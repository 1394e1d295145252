#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientSession.h"
#include "Instrument.h"
#include "Portmapper.h"
#include "StreamSession.h"
#include "TcpServer.h"
#include "TimerQueue.h"

namespace dcsim {

class Vxi11Connection;

// Opens a connection to a client's own listener (numeric IPv4 address, port).
using Connector = std::function<std::optional<ClientLink>(const std::string& host, std::uint16_t port)>;

// The instrument as a VXI-11 device ("inst0", "gpib0,5"...): each link is a
// SCPI client session of its own, as a socket connection is; the status byte
// goes out through device_readstb and device_clear empties the link's input
// and output. One link at a time may hold the device lock (the instrument's,
// which its other ports share); a link that asks for it with the wait flag
// waits up to its lock time-out. A core channel may open an interrupt channel
// back to its client (through `connect`); each link that enabled service
// requests then gets a device_intr_srq whenever a status byte bit that "*SRE"
// enables becomes true for it.
class Vxi11Device {
 public:
  Vxi11Device(Instrument& instrument, TimerQueue& timers, LogFunction log = {}, Connector connect = {});

  // A session for one core channel connection.
  std::shared_ptr<StreamSession> connect(ClientLink link, std::string name);

 private:
  friend class Vxi11Connection;
  Instrument& instrument_;
  TimerQueue& timers_;
  LogFunction log_;
  Connector connect_;
  std::int32_t nextLink_ = 1;
  std::vector<std::weak_ptr<Vxi11Connection>> connections_;
  // Lets the instrument's status hook outlive the device harmlessly.
  std::shared_ptr<Vxi11Device*> self_ = std::make_shared<Vxi11Device*>(this);
  void checkServiceRequests();
};

// The core channel on a free port of the server, found through the port mapper
// on port 111: this process's own when it can bind that port, otherwise the
// system's, which is asked to register it.
class Vxi11Service {
 public:
  // Throws std::runtime_error when neither port mapper can be had.
  Vxi11Service(TcpServer& server, Instrument& instrument, TimerQueue& timers, LogFunction log);

  std::uint16_t corePort() const { return corePort_; }
  bool ownPortmapper() const { return !registration_; }

 private:
  Vxi11Device device_;
  Portmapper portmapper_;
  std::uint16_t corePort_ = 0;
  std::unique_ptr<PortmapRegistration> registration_;
};

}  // namespace dcsim
