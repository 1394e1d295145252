/*
 * Turns received bytes into ONC RPC calls for a handler and frames replies; once a bad or
 * oversized record closes the link, later bytes are ignored.
 */
#include "RpcStream.h"

namespace dcsim {

using namespace RuDad::OncRpc;

void RpcStream::receive(std::string_view bytes, const CallHandler& handler) {
  if (closed_) return;
  records_.Feed({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  Bytes record;
  // One chunk of bytes may complete several records; each is handled before returning.
  for (;;) {
    const RecordReader::Result result = records_.Next(record);
    if (result == RecordReader::Result::NeedMore) return;
    XdrReader reader(record);
    CallHeader call;
    if (result == RecordReader::Result::TooLarge || !ReadCall(reader, call)) {
      closed_ = true;
      link_.close();
      return;
    }
    handler(call, reader);
  }
}

void RpcStream::reply(const XdrWriter& message) {
  const Bytes framed = FrameRecord(message.Data());
  link_.write(std::string_view(reinterpret_cast<const char*>(framed.data()), framed.size()));
}

}  // namespace dcsim
