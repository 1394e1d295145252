/*
 * Implements the TCP socket calls with POSIX sockets, handing the shared SocketSteps templates
 * their system calls. A socket stays blocking after ConnectTcp so ReceiveBlocking can sleep in
 * recv under SO_RCVTIMEO, while SendAll and ReceiveSome ask for non-blocking calls one at a time
 * with MSG_DONTWAIT and wait in poll through WaitFor. Host names resolve on a worker thread
 * bounded by the time-out.
 */
#include "platform/Socket.h"
#include "platform/SocketSteps.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

namespace RuDad::Platform {
namespace {

using namespace SocketSteps;

// poll() that resumes after signals; returns the revents, 0 on time-out, -1 on failure.
int WaitFor(int fd, short events, int timeoutMs) {
    // Time left is counted from this start, so a poll cut short by a signal resumes with the
    // remainder instead of the whole time-out.
    const auto start = Clock::now();
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, RemainingMs(timeoutMs, start));
        if (ready > 0) {
            // All of revents goes back, so callers see POLLERR or POLLHUP as well as the asked-for
            // event.
            return entry.revents;
        }
        if (ready == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

bool IsConnectionLoss(int error) {
    return error == EPIPE || error == ECONNRESET || error == ENOTCONN || error == ECONNABORTED;
}

// What a recv() that neither was interrupted nor would block returned.
SocketStatus ReceiveResult(ssize_t n, std::size_t& received) {
    if (n > 0) {
        received = static_cast<std::size_t>(n);
        return SocketStatus::Ok;
    }
    // Reads errno, so it must run straight after the failing recv; a return of 0 means the peer
    // shut down in order.
    return n == 0 || IsConnectionLoss(errno) ? SocketStatus::Closed : SocketStatus::Failed;
}

SocketStatus ConnectOne(const addrinfo& address, int timeoutMs, SocketHandle& socket) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        return SocketStatus::Failed;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            error = errno;
        } else {
            // A connecting socket turns writable when the attempt ends, whether it succeeded or
            // not; SO_ERROR then tells which.
            const int revents = WaitFor(fd, POLLOUT, timeoutMs);
            if (revents == 0) {
                ::close(fd);
                return SocketStatus::TimedOut;
            }
            socklen_t length = sizeof error;
            if (revents < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
                error = errno;
            }
        }
    }
    if (error != 0) {
        ::close(fd);
        // ECONNREFUSED is told apart so callers can report that nothing listens; any other error
        // is Failed.
        return error == ECONNREFUSED ? SocketStatus::Refused : SocketStatus::Failed;
    }
    // Blocking again, for ReceiveBlocking; the other transfers ask for
    // non-blocking calls one by one.
    ::fcntl(fd, F_SETFL, flags);
    socket = fd;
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
    const addrinfo numeric = StreamHints(AI_NUMERICSERV | AI_NUMERICHOST);
    // AI_NUMERICHOST makes this call fail at once for a name instead of querying a resolver.
    if (::getaddrinfo(host.c_str(), service.c_str(), &numeric, &addresses) == 0) {
        return SocketStatus::Ok;
    }
    // host and service are captured by value since an abandoned look-up runs on after this call
    // returns.
    const auto resolve = [host, service](addrinfo*& result) {
        const addrinfo hints = StreamHints(AI_NUMERICSERV);
        return ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result) == 0;
    };
    return ResolveWithin(timeoutMs, resolve, ::freeaddrinfo, PinThisModule, addresses);
}

}  // namespace

SocketStatus ConnectTcp(const std::string& host, std::uint16_t port, int timeoutMs,
                        SocketHandle& socket, std::string& peerAddress) {
    // Taken before resolving, so the look-up spends part of the time-out: with 5000 ms and a 1200
    // ms look-up, connecting gets 3800 ms.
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
            char text[NI_MAXHOST] = {};
            ::getnameinfo(address.ai_addr, address.ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST);
            peerAddress = text;
        });
    ::freeaddrinfo(addresses);
    return status;
}

SocketStatus SendAll(SocketHandle socket, const std::uint8_t* data, std::size_t length,
                     int timeoutMs, std::size_t& sent) {
    const int fd = static_cast<int>(socket);
    const auto trySend = [&](std::size_t offset) {
        SendStep step;
        // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT
        // makes this one call non-blocking though the socket itself blocks.
        const ssize_t n = ::send(fd, data + offset, length - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            step.sent = static_cast<std::size_t>(n);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            step.wouldBlock = true;
        } else if (errno != EINTR) {
            step.failure = IsConnectionLoss(errno) ? SocketStatus::Closed : SocketStatus::Failed;
        }
        return step;
    };
    return SendLoop(length, timeoutMs, sent, trySend, [&](int remainingMs) { return WaitFor(fd, POLLOUT, remainingMs); });
}

SocketStatus ReceiveSome(SocketHandle socket, std::uint8_t* data, std::size_t capacity,
                         int timeoutMs, std::size_t& received) {
    const int fd = static_cast<int>(socket);
    received = 0;
    const int revents = WaitFor(fd, POLLIN, timeoutMs);
    if (revents == 0) {
        return SocketStatus::TimedOut;
    }
    if (revents < 0) {
        return SocketStatus::Failed;
    }
    ssize_t n;
    do {
        n = ::recv(fd, data, capacity, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    // Readiness that yields no data ends as Ok with nothing received, not as a time-out.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return SocketStatus::Ok;
    }
    return ReceiveResult(n, received);
}

bool SetReceiveTimeout(SocketHandle socket, int timeoutMs) {
    timeval timeout{};
    // A zero timeval means no limit to SO_RCVTIMEO, so kWaitForever leaves it zero and a time-out
    // of 0 cannot be asked for; 2500 ms becomes {2 s, 500000 us}.
    if (timeoutMs != kWaitForever) {
        timeout.tv_sec = timeoutMs / 1000;
        timeout.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    }
    return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
}

// One recv() that sleeps until input comes, instead of a poll() and a recv().
SocketStatus ReceiveBlocking(SocketHandle socket, std::uint8_t* data, std::size_t capacity, std::size_t& received) {
    received = 0;
    const ssize_t n = ::recv(static_cast<int>(socket), data, capacity, 0);
    if (n < 0 && errno == EINTR) {
        return SocketStatus::Ok;
    }
    // EAGAIN here means the SO_RCVTIMEO time ran out.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return SocketStatus::TimedOut;
    }
    return ReceiveResult(n, received);
}

bool SetSocketOption(SocketHandle socket, SocketOption option, bool enabled) {
    const int value = enabled ? 1 : 0;
    const int fd = static_cast<int>(socket);
    if (option == SocketOption::NoDelay) {
        return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
    }
    return ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) == 0;
}

SocketStatus ListenBeside(SocketHandle connected, SocketHandle& listener, std::uint32_t& address,
                          std::uint16_t& port) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The connected socket's own address is the interface the peer already reaches; an IPv6
    // connection reports another family and fails.
    if (::getsockname(static_cast<int>(connected), reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET) {
        return SocketStatus::Failed;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return SocketStatus::Failed;
    }
    // Port 0 lets the kernel pick a free port, which the second getsockname reads back.
    local.sin_port = 0;
    length = sizeof local;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        ::close(fd);
        return SocketStatus::Failed;
    }
    listener = fd;
    // sockaddr_in holds network byte order; the results go out in host order.
    address = ntohl(local.sin_addr.s_addr);
    port = ntohs(local.sin_port);
    return SocketStatus::Ok;
}

SocketStatus AcceptWithin(SocketHandle listener, int timeoutMs, SocketHandle& accepted) {
    const int fd = static_cast<int>(listener);
    const int revents = WaitFor(fd, POLLIN, timeoutMs);
    if (revents == 0) {
        return SocketStatus::TimedOut;
    }
    // A failed poll skips accept4 and is reported as Failed.
    const int peer = revents < 0 ? -1 : ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) {
        return SocketStatus::Failed;
    }
    accepted = peer;
    return SocketStatus::Ok;
}

void CloseSocket(SocketHandle socket) {
    // Closing kInvalidSocket does nothing, so an unset handle can be closed.
    if (socket != kInvalidSocket) {
        ::close(static_cast<int>(socket));
    }
}

}  // namespace RuDad::Platform
