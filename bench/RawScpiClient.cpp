#include "bench/RawScpiClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace RuDad::PaeBench {

RawScpiClient::RawScpiClient(std::uint16_t port, int timeoutMs) : socket(::socket(AF_INET, SOCK_STREAM, 0))
{
    if (socket < 0) {
        throw std::runtime_error("no socket");
    }
    const int on = 1;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
}

RawScpiClient::~RawScpiClient()
{
    ::close(socket);
}

void RawScpiClient::Send(std::string_view message)
{
    if (::send(socket, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
        throw std::runtime_error("send failed");
    }
}

std::string_view RawScpiClient::ReadLine()
{
    std::memmove(buffer, buffer + lineLength, buffered - lineLength);
    buffered -= lineLength;
    lineLength = 0;
    for (;;) {
        if (const void* end = std::memchr(buffer, '\n', buffered)) {
            lineLength = static_cast<std::size_t>(static_cast<const char*>(end) - buffer) + 1;
            return {buffer, lineLength};
        }
        if (buffered == sizeof buffer) {
            throw std::runtime_error("reply longer than the buffer");
        }
        const ssize_t got = ::recv(socket, buffer + buffered, sizeof buffer - buffered, 0);
        if (got <= 0) {
            throw std::runtime_error("no reply from the simulated supply");
        }
        buffered += static_cast<std::size_t>(got);
    }
}

}  // namespace RuDad::PaeBench
