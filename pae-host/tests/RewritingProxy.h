// A supply between pae-host and the simulated one that answers some questions
// differently: it passes every line on, and hands each answer, with the line
// that asked for it, to a rule that may replace it. An answer belongs to the
// oldest line with a "?" not yet answered on that connection, as each program
// line with a query gets one answer line. POSIX only, loopback only.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <deque>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace RuDad::PaeHost {

class RewritingProxy {
public:
    // The rule gets the asking line and the answer (both without their line
    // feed) and returns the answer to pass on, when it returns. It runs on the
    // thread of each connection, several at once: it may sleep to hold one
    // connection's answer back while the others go on.
    using Rule = std::function<std::string(const std::string& question, const std::string& answer)>;

    RewritingProxy(std::uint16_t supplyPort, Rule rule) : upstreamPort(supplyPort), rewrite(std::move(rule))
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(listen(listener, 8), 0);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        acceptor = std::thread([this] { Accept(); });
    }

    ~RewritingProxy()
    {
        stopping = true;
        acceptor.join();
        for (std::thread& connection : connections) {
            connection.join();
        }
        close(listener);
    }

    std::string Resource() const { return "TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET"; }

private:
    void Accept()
    {
        while (!stopping) {
            pollfd ready{listener, POLLIN, 0};
            if (poll(&ready, 1, 50) == 1) {
                const int client = accept(listener, nullptr, nullptr);
                if (client >= 0) {
                    connections.emplace_back([this, client] { Serve(client); });
                }
            }
        }
    }

    void Serve(int client)
    {
        const int supply = socket(AF_INET, SOCK_STREAM, 0);
        // Each line passes on at once, as it would without the proxy.
        const int on = 1;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(supply, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(upstreamPort);
        if (connect(supply, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::deque<std::string> questions;
            std::string fromClient;
            std::string fromSupply;
            pollfd ends[2] = {{client, POLLIN, 0}, {supply, POLLIN, 0}};
            while (!stopping) {
                if (poll(ends, 2, 50) <= 0) {
                    continue;
                }
                char buffer[4096];
                if (ends[0].revents) {
                    const ssize_t count = read(client, buffer, sizeof buffer);
                    if (count <= 0 || write(supply, buffer, count) != count) {
                        break;
                    }
                    fromClient.append(buffer, count);
                    for (std::size_t end; (end = fromClient.find('\n')) != std::string::npos;) {
                        std::string line = fromClient.substr(0, end);
                        fromClient.erase(0, end + 1);
                        if (!line.empty() && line.back() == '\r') {
                            line.pop_back();
                        }
                        if (line.find('?') != std::string::npos) {
                            questions.push_back(line);
                        }
                    }
                }
                if (ends[1].revents) {
                    const ssize_t count = read(supply, buffer, sizeof buffer);
                    if (count <= 0) {
                        break;
                    }
                    fromSupply.append(buffer, count);
                    for (std::size_t end; (end = fromSupply.find('\n')) != std::string::npos;) {
                        const std::string answer = fromSupply.substr(0, end);
                        fromSupply.erase(0, end + 1);
                        std::string question;
                        if (!questions.empty()) {
                            question = questions.front();
                            questions.pop_front();
                        }
                        const std::string line = rewrite(question, answer) + "\n";
                        if (write(client, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
                            break;
                        }
                    }
                }
            }
        }
        close(supply);
        close(client);
    }

    std::uint16_t upstreamPort;
    Rule rewrite;
    int listener = -1;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptor;
    std::vector<std::thread> connections;  // touched by the acceptor only until it is joined
};

}  // namespace RuDad::PaeHost
