// The least a client can do to talk to the supply: one blocking TCP socket
// with Nagle off, each message written as one send, each reply read up to its
// line feed. The yardstick for the exchanges made through the VISA library.
#pragma once

#include <cstdint>
#include <string_view>

namespace RuDad::PaeBench {

class RawScpiClient {
public:
    // Connects to 127.0.0.1:port; every later wait is bounded by `timeoutMs`.
    RawScpiClient(std::uint16_t port, int timeoutMs = 3000);
    ~RawScpiClient();
    RawScpiClient(const RawScpiClient&) = delete;
    RawScpiClient& operator=(const RawScpiClient&) = delete;

    // `message` already ends in its line feed.
    void Send(std::string_view message);
    // One reply line, its line feed included; throws when none arrives in time.
    std::string_view ReadLine();

private:
    int socket = -1;
    char buffer[1024];
    std::size_t buffered = 0;  // bytes received and not yet handed out
    std::size_t lineLength = 0;  // of the line handed out last, removed on the next read
};

}  // namespace RuDad::PaeBench
