#pragma once

#include <functional>
#include <string_view>

#include "ClientSession.h"
#include "OncRpc.h"

namespace dcsim {

// The ONC RPC side of one TCP connection: splits the byte stream into call
// records and frames the replies. A record that is no call, or too long,
// ends the connection.
class RpcStream {
 public:
  using CallHandler = std::function<void(const RuDad::OncRpc::CallHeader& call, RuDad::OncRpc::XdrReader& args)>;

  RpcStream(ClientLink link, std::size_t maxRecord) : link_(std::move(link)), records_(maxRecord) {}

  void receive(std::string_view bytes, const CallHandler& handler);
  void reply(const RuDad::OncRpc::XdrWriter& message);
  void close() { link_.close(); }

 private:
  ClientLink link_;
  RuDad::OncRpc::RecordReader records_;
  bool closed_ = false;
};

}  // namespace dcsim
