#pragma once

#include <map>
#include <memory>
#include <tuple>

#include "ClientSession.h"
#include "OncRpc.h"
#include "StreamSession.h"

namespace dcsim {

// A port mapper (program 100000 version 2) for the programs of this process,
// served where no system one runs.
class Portmapper {
 public:
  void set(const RuDad::OncRpc::PortMapping& mapping);
  std::shared_ptr<StreamSession> connect(ClientLink link);

 private:
  friend class PortmapperConnection;
  using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // program, version, protocol
  std::map<Key, std::uint32_t> ports_;
};

// A mapping registered with the port mapper already running on this machine
// (PMAPPROC_SET), withdrawn (PMAPPROC_UNSET) when this ends.
class PortmapRegistration {
 public:
  // Throws std::runtime_error when no port mapper answers or it refuses the mapping.
  explicit PortmapRegistration(const RuDad::OncRpc::PortMapping& mapping);
  ~PortmapRegistration();
  PortmapRegistration(const PortmapRegistration&) = delete;
  PortmapRegistration& operator=(const PortmapRegistration&) = delete;

 private:
  RuDad::OncRpc::PortMapping mapping_;
};

}  // namespace dcsim
