// TCP client sockets for the VISA library: connect within a time-out, send and
// receive with a time-out, a few socket options, and a listener for a peer's call back. One implementation file per
// platform; nothing else in the library includes an operating-system socket header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace RuDad::Platform {

using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// Time-outs are in milliseconds; this value waits without limit.
inline constexpr int kWaitForever = -1;

enum class SocketStatus {
    Ok,
    TimedOut,
    Closed,       // the peer closed or reset the connection
    NotFound,     // the host name did not resolve
    Refused,      // nothing listens at that address and port
    Failed,
};

enum class SocketOption { NoDelay, KeepAlive };

// Resolves host (a name or a numeric IPv4/IPv6 address without brackets) and
// connects to the first address that answers. peerAddress gets the numeric address.
SocketStatus ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                        SocketHandle& socket, std::string& peerAddress);

// Sends the whole buffer unless the time-out expires or the connection fails;
// sent tells how much went out in any case.
SocketStatus SendAll(SocketHandle socket, const std::uint8_t* data, std::size_t length,
                     int timeoutMs, std::size_t& sent);

// Waits up to the time-out for data and receives what is there, at most capacity bytes.
SocketStatus ReceiveSome(SocketHandle socket, std::uint8_t* data, std::size_t capacity,
                         int timeoutMs, std::size_t& received);

// How long ReceiveBlocking waits; kWaitForever waits without limit. A time-out
// of 0 is not one this can give: ReceiveSome serves it.
bool SetReceiveTimeout(SocketHandle socket, int timeoutMs);

// Waits up to the time-out given by SetReceiveTimeout for data and receives what
// is there, at most capacity bytes. Ok with nothing received when a signal cut
// the wait short.
SocketStatus ReceiveBlocking(SocketHandle socket, std::uint8_t* data, std::size_t capacity, std::size_t& received);

bool SetSocketOption(SocketHandle socket, SocketOption option, bool enabled);

// A listening socket on a free port of the IPv4 address a connected socket uses
// at its own end, for its peer to connect back to (a VXI-11 interrupt channel).
// address and port are in host order. Failed when the connection is not IPv4.
SocketStatus ListenBeside(SocketHandle connected, SocketHandle& listener, std::uint32_t& address,
                          std::uint16_t& port);
// Waits up to the time-out for a peer on a listening socket and accepts it.
SocketStatus AcceptWithin(SocketHandle listener, int timeoutMs, SocketHandle& accepted);

void CloseSocket(SocketHandle socket);

}  // namespace RuDad::Platform
