#pragma once

#include <string_view>

namespace dcsim {

// What TcpServer hands a connection's bytes to: a SCPI client session or an RPC service.
class StreamSession {
 public:
  virtual ~StreamSession() = default;
  virtual void receive(std::string_view bytes) = 0;
};

}  // namespace dcsim
