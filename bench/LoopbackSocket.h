// The blocking TCP connection the benchmarks' raw clients talk over.
#pragma once

#include <cstddef>
#include <cstdint>

namespace RuDad::PaeBench {

// Connects to 127.0.0.1:port with Nagle off; every later send and receive waits
// at most `timeoutMs`. Throws std::runtime_error when it cannot connect.
int ConnectToLoopback(std::uint16_t port, int timeoutMs);

// Sends all of data in one call; throws when it does not go out whole.
void SendWhole(int socket, const void* data, std::size_t size);

}  // namespace RuDad::PaeBench
