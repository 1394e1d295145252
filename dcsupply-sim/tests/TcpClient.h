/*
 * A test client that connects in its constructor and throws if the connection fails. All reads go
 * through receiveSome, which polls until a deadline and appends whatever arrives to one buffer.
 * readLine splits that buffer at line feeds, readChunk hands over all of it, and closedByPeer
 * keeps reading until the peer closes or time runs out. Because the buffer is shared, bytes that
 * one method leaves behind are seen by the next.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace dcsim::test {

// A raw line-oriented client on loopback, with a time-out on every read.
class TcpClient {
 public:
  explicit TcpClient(std::uint16_t port, const char* host = "127.0.0.1") : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host, &address.sin_addr);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot connect to the simulator");
    }
  }
  ~TcpClient() { ::close(fd_); }
  // Copying is deleted because the destructor closes fd_, and two copies would close the same
  // descriptor.
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  void write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE. A
      // partial send resumes at `done`.
      const ssize_t sent = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0) throw std::runtime_error("send failed");
      done += static_cast<std::size_t>(sent);
    }
  }
  void sendLine(const std::string& line) { write(line + "\n"); }

  // One reply line without its line feed; nullopt on time-out or when the peer closed.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      if (const std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        // Only the first line is consumed; any later bytes wait in buffer_ for the next call. A
        // carriage return before the line feed stays in the returned line.
        buffer_.erase(0, end + 1);
        return line;
      }
      if (!receiveSome(deadline)) return std::nullopt;
    }
  }

  std::string query(const std::string& line) {
    sendLine(line);
    // A fixed marker lets a missing reply fail the comparison instead of throwing from an empty
    // optional.
    return readLine().value_or("<no reply>");
  }

  // Bytes of one recv(), as the segments arrive; empty on time-out or close.
  std::string readChunk(std::chrono::milliseconds timeout) {
    if (!receiveSome(std::chrono::steady_clock::now() + timeout)) return {};
    std::string chunk = std::move(buffer_);
    // A moved-from string has an unspecified state, so it is cleared before new data is appended.
    buffer_.clear();
    return chunk;
  }

  // True once the peer has closed the connection (within the time-out).
  bool closedByPeer(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (receiveSome(deadline)) {
    }
    // With a zero timeout nothing is read, so this reports only a close that an earlier read
    // already saw.
    return closed_;
  }

 private:
  bool receiveSome(std::chrono::steady_clock::time_point deadline) {
    // The remaining time is recomputed on each call, so repeated calls from one method share a
    // single deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd entry{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    const ssize_t received = recv(fd_, chunk, sizeof chunk, 0);
    // recv returns 0 on an orderly close and a negative value on an error; both count as closed. A
    // poll time-out leaves closed_ unchanged.
    if (received <= 0) {
      closed_ = true;
      return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(received));
    return true;
  }

  int fd_;
  std::string buffer_;
  // Once set, this flag is never reset.
  bool closed_ = false;
};

}  // namespace dcsim::test
