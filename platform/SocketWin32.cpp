/*
 * Implements the platform socket calls on Winsock: a TCP connect bounded by a time-out, bounded
 * sends and receives, socket options, and a listener beside an open connection. ConnectTcp starts
 * Winsock once and resolves the host, trying a numeric address first and otherwise a look-up
 * bounded by ResolveWithin. It then passes each address to ConnectOne through ConnectFirst, with
 * the time left, and records the peer's numeric address. ConnectOne leaves its sockets
 * non-blocking, so SendAll, ReceiveSome and AcceptWithin wait with WSAPoll before they act.
 * Handles leave this file as SocketHandle and are freed with CloseSocket.
 */
#include "platform/Socket.h"
#include "platform/SocketSteps.h"
#include "platform/Thread.h"

#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <string>


namespace RuDad::Platform {
namespace {

using namespace SocketSteps;

// Winsock must be started once per process before any socket call.
bool StartWinsock() {
    // The static local is set up once, even with several threads. A failed start is stored as
    // well, so every later call returns false without trying again.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// Returns the revents, 0 on time-out, -1 on failure.
int WaitFor(SOCKET socket, short events, int timeoutMs) {
    WSAPOLLFD entry{socket, events, 0};
    const int ready = WSAPoll(&entry, 1, timeoutMs);
    // A positive count means the entry's revents is set, and it may hold error or hang-up bits.
    // Callers then make the real call, and that call reports the error.
    return ready > 0 ? entry.revents : ready;
}

bool IsConnectionLoss(int error) {
    // These errors mean the connection was ended or shut down, so callers report Closed instead of
    // Failed.
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAENOTCONN || error == WSAESHUTDOWN;
}

void SetBlocking(SOCKET socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    ioctlsocket(socket, FIONBIO, &nonBlocking);
}

SocketStatus ConnectOne(const addrinfo& address, int timeoutMs, SocketHandle& result) {
    const SOCKET socket = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (socket == INVALID_SOCKET) {
        return SocketStatus::Failed;
    }
    // The socket is made non-blocking so that connect returns WSAEWOULDBLOCK and the wait can be
    // bounded. It is never set back, which is why the sends and receives poll first.
    SetBlocking(socket, false);
    int error = 0;
    if (::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            // A socket becomes writable once the connect has finished, whether it worked or not;
            // SO_ERROR then tells which.
            const int revents = WaitFor(socket, POLLWRNORM, timeoutMs);
            if (revents == 0) {
                closesocket(socket);
                return SocketStatus::TimedOut;
            }
            int length = sizeof error;
            error = 0;
            // If the poll failed, the || skips getsockopt and the poll's own error is taken.
            if (revents < 0 || getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
                error = WSAGetLastError();
            }
        }
    }
    // Every failure after socket() closes the socket, so only a successful connect hands a handle
    // out.
    if (error != 0) {
        closesocket(socket);
        return error == WSAECONNREFUSED ? SocketStatus::Refused : SocketStatus::Failed;
    }
    result = static_cast<SocketHandle>(socket);
    return SocketStatus::Ok;
}

addrinfo StreamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    return hints;
}

// A numeric address needs no resolver and is taken at once.
SocketStatus Resolve(const std::string& host, const std::string& service, int timeoutMs, addrinfo*& addresses) {
    // With AI_NUMERICHOST a host name fails at once, without the resolver, and falls through to
    // the bounded look-up below.
    const addrinfo numeric = StreamHints(AI_NUMERICSERV | AI_NUMERICHOST);
    if (getaddrinfo(host.c_str(), service.c_str(), &numeric, &addresses) == 0) {
        return SocketStatus::Ok;
    }
    // Host and service are captured by copy, so the lambda holds its own strings and not
    // references into this frame.
    const auto resolve = [host, service](addrinfo*& result) {
        const addrinfo hints = StreamHints(AI_NUMERICSERV);
        return getaddrinfo(host.c_str(), service.c_str(), &hints, &result) == 0;
    };
    return ResolveWithin(timeoutMs, resolve, freeaddrinfo, PinThisModule, addresses);
}

}  // namespace

SocketStatus ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                        SocketHandle& socket, std::string& peerAddress) {
    if (!StartWinsock()) {
        return SocketStatus::Failed;
    }
    // The clock starts before resolving, so the look-up's time counts against timeoutMs.
    // RemainingMs gives the connect attempts what is left.
    const auto start = Clock::now();
    addrinfo* addresses = nullptr;
    if (const SocketStatus resolved = Resolve(host, std::to_string(port), timeoutMs, addresses);
        resolved != SocketStatus::Ok) {
        return resolved;
    }
    const SocketStatus status = ConnectFirst(
        addresses, RemainingMs(timeoutMs, start),
        [&](const addrinfo& address, int remainingMs) { return ConnectOne(address, remainingMs, socket); },
        [&](const addrinfo& address) {
            // The buffer is zero-filled, so if getnameinfo fails peerAddress becomes empty.
            // NI_NUMERICHOST gives the address as text, with no reverse look-up.
            char text[NI_MAXHOST] = {};
            getnameinfo(address.ai_addr, static_cast<socklen_t>(address.ai_addrlen), text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST);
            peerAddress = text;
        });
    // This is reached only after a successful resolve, which is the only case that holds a list to
    // free.
    freeaddrinfo(addresses);
    return status;
}

SocketStatus SendAll(SocketHandle handle, const std::uint8_t* data, std::size_t length, int timeoutMs,
                     std::size_t& sent) {
    const auto socket = static_cast<SOCKET>(handle);
    const auto trySend = [&](std::size_t offset) {
        SendStep step;
        const int n = send(socket, reinterpret_cast<const char*>(data + offset), static_cast<int>(length - offset), 0);
        if (n >= 0) {
            step.sent = static_cast<std::size_t>(n);
        } else if (const int error = WSAGetLastError(); error == WSAEWOULDBLOCK) {
            step.wouldBlock = true;
        } else {
            step.failure = IsConnectionLoss(error) ? SocketStatus::Closed : SocketStatus::Failed;
        }
        return step;
    };
    return SendLoop(length, timeoutMs, sent, trySend,
                    [&](int remainingMs) { return WaitFor(socket, POLLWRNORM, remainingMs); });
}

SocketStatus ReceiveSome(SocketHandle handle, std::uint8_t* data, std::size_t capacity, int timeoutMs,
                         std::size_t& received) {
    const auto socket = static_cast<SOCKET>(handle);
    // The count is reset here, so every return that is not data reports 0 bytes.
    received = 0;
    const int revents = WaitFor(socket, POLLRDNORM, timeoutMs);
    if (revents == 0) {
        return SocketStatus::TimedOut;
    }
    if (revents < 0) {
        return SocketStatus::Failed;
    }
    const int n = recv(socket, reinterpret_cast<char*>(data), static_cast<int>(capacity), 0);
    if (n > 0) {
        received = static_cast<std::size_t>(n);
        return SocketStatus::Ok;
    }
    // Readiness can still end in a recv that would block. That gives Ok with 0 bytes, so callers
    // must accept an empty Ok.
    if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
        return SocketStatus::Ok;
    }
    // A return of 0 is an orderly close by the peer.
    return n == 0 || IsConnectionLoss(WSAGetLastError()) ? SocketStatus::Closed : SocketStatus::Failed;
}

bool SetReceiveTimeout(SocketHandle handle, int timeoutMs) {
    // A value of 0 in SO_RCVTIMEO means no time-out, so kWaitForever is stored as 0, and
    // ReceiveBlocking maps it back.
    const DWORD timeout = timeoutMs == kWaitForever ? 0 : static_cast<DWORD>(timeoutMs);
    return setsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                      sizeof timeout) == 0;
}

// The socket stays non-blocking for the sends, and Winsock leaves a socket whose
// blocking receive timed out unusable: the stored time-out bounds a wait instead.
SocketStatus ReceiveBlocking(SocketHandle handle, std::uint8_t* data, std::size_t capacity, std::size_t& received) {
    DWORD timeout = 0;
    int length = sizeof timeout;
    if (getsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<char*>(&timeout), &length) !=
        0) {
        received = 0;
        return SocketStatus::Failed;
    }
    // For example, a stored 3000 gives a 3000 ms poll, and a stored 0 waits without a limit.
    return ReceiveSome(handle, data, capacity, timeout == 0 ? kWaitForever : static_cast<int>(timeout), received);
}

bool SetSocketOption(SocketHandle handle, SocketOption option, bool enabled) {
    const auto socket = static_cast<SOCKET>(handle);
    const BOOL value = enabled ? TRUE : FALSE;
    // NoDelay is set at the TCP level; any other option is taken as SO_KEEPALIVE at the socket
    // level.
    const int level = option == SocketOption::NoDelay ? IPPROTO_TCP : SOL_SOCKET;
    const int name = option == SocketOption::NoDelay ? TCP_NODELAY : SO_KEEPALIVE;
    return setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

SocketStatus ListenBeside(SocketHandle connected, SocketHandle& listener, std::uint32_t& address,
                          std::uint16_t& port) {
    sockaddr_in local{};
    int length = sizeof local;
    // Only IPv4 is handled. The listener takes the local address the connection already uses.
    if (getsockname(static_cast<SOCKET>(connected), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET) {
        return SocketStatus::Failed;
    }
    const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket == INVALID_SOCKET) {
        return SocketStatus::Failed;
    }
    // Port 0 lets the system pick a free port, and the getsockname below reads back which one it
    // chose.
    local.sin_port = 0;
    length = sizeof local;
    if (bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(socket, 4) != 0 ||
        getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        closesocket(socket);
        return SocketStatus::Failed;
    }
    listener = static_cast<SocketHandle>(socket);
    // The address and port are returned in host byte order.
    address = ntohl(local.sin_addr.s_addr);
    port = ntohs(local.sin_port);
    return SocketStatus::Ok;
}

SocketStatus AcceptWithin(SocketHandle listener, int timeoutMs, SocketHandle& accepted) {
    const SOCKET socket = static_cast<SOCKET>(listener);
    const int revents = WaitFor(socket, POLLRDNORM, timeoutMs);
    if (revents == 0) {
        return SocketStatus::TimedOut;
    }
    // A failed poll skips accept and takes the same Failed path as a failed accept.
    const SOCKET peer = revents < 0 ? INVALID_SOCKET : accept(socket, nullptr, nullptr);
    if (peer == INVALID_SOCKET) {
        return SocketStatus::Failed;
    }
    accepted = static_cast<SocketHandle>(peer);
    return SocketStatus::Ok;
}

void CloseSocket(SocketHandle handle) {
    // Closing kInvalidSocket does nothing, so a handle that never opened can be passed in.
    if (handle != kInvalidSocket) {
        closesocket(static_cast<SOCKET>(handle));
    }
}

}  // namespace RuDad::Platform
