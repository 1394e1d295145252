/*
 * Opens the loopback TCP connection and sends whole buffers for the raw clients, turning connect
 * and send failures into std::runtime_error.
 */
#include "bench/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace RuDad::PaeBench {

int ConnectToLoopback(std::uint16_t port, int timeoutMs)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket < 0) {
        throw std::runtime_error("no socket");
    }
    // Nagle is turned off so each small command leaves at once. A failure of this or the timeout
    // options is ignored.
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Splits the milliseconds into seconds and microseconds: 3000 gives {3, 0} and 1500 gives {1,
    // 500000}.
    const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        throw std::runtime_error("cannot connect to the simulated supply");
    }
    return socket;
}

void SendWhole(int socket, const void* data, std::size_t size)
{
    // Makes one send with no retry, so a partial write counts as a failure. MSG_NOSIGNAL makes a
    // closed peer produce an error instead of SIGPIPE.
    if (::send(socket, data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        throw std::runtime_error("send failed");
    }
}

}  // namespace RuDad::PaeBench
