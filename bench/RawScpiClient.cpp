/*
 * Reads replies line by line out of one fixed buffer. ReadLine first drops the line it handed out
 * last, then returns the next complete line, and receives more only when no line feed is buffered
 * yet.
 */
#include "bench/RawScpiClient.h"

#include "bench/LoopbackSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace RuDad::PaeBench {

RawScpiClient::RawScpiClient(std::uint16_t port, int timeoutMs) : socket(ConnectToLoopback(port, timeoutMs)) {}

RawScpiClient::~RawScpiClient()
{
    ::close(socket);
}

void RawScpiClient::Send(std::string_view message)
{
    SendWhole(socket, message.data(), message.size());
}

std::string_view RawScpiClient::ReadLine()
{
    // This discards the previous line, so a returned view stays valid only until the next
    // ReadLine. Bytes after that line, such as a second reply already received, are kept.
    std::memmove(buffer, buffer + lineLength, buffered - lineLength);
    buffered -= lineLength;
    lineLength = 0;
    for (;;) {
        if (const void* end = std::memchr(buffer, '\n', buffered)) {
            lineLength = static_cast<std::size_t>(static_cast<const char*>(end) - buffer) + 1;
            return {buffer, lineLength};
        }
        // A full buffer with no line feed cannot grow, so a reply of 1024 bytes or more without a
        // newline ends the read.
        if (buffered == sizeof buffer) {
            throw std::runtime_error("reply longer than the buffer");
        }
        const ssize_t got = ::recv(socket, buffer + buffered, sizeof buffer - buffered, 0);
        // Zero means the peer closed. A negative value also covers the SO_RCVTIMEO timeout set at
        // connect.
        if (got <= 0) {
            throw std::runtime_error("no reply from the simulated supply");
        }
        buffered += static_cast<std::size_t>(got);
    }
}

}  // namespace RuDad::PaeBench
