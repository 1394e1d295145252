#include "TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace dcsim {

namespace {

[[noreturn]] void throwSystemError(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

TcpServer::TcpServer(std::uint16_t port, TimerQueue& timers, SessionFactory factory) : timers_(timers) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throwSystemError("pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  setNonBlocking(wakeRead_);
  setNonBlocking(wakeWrite_);

  try {
    addListener(port, std::move(factory));
  } catch (...) {
    ::close(wakeRead_);
    ::close(wakeWrite_);
    throw;
  }
}

std::uint16_t TcpServer::addListener(std::uint16_t port, SessionFactory factory) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throwSystemError("socket");
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "bind port " + std::to_string(port));
  }
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  setNonBlocking(fd);
  listeners_.push_back(Listener{fd, ntohs(address.sin_port), std::move(factory)});
  return listeners_.back().port;
}

TcpServer::~TcpServer() {
  for (auto& [id, connection] : connections_) ::close(connection.fd);
  for (const Listener& listener : listeners_) ::close(listener.fd);
  for (int fd : {wakeRead_, wakeWrite_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TcpServer::requestStop() {
  stop_ = true;
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
}

void TcpServer::run() {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  while (!stop_) {
    fds.assign({pollfd{wakeRead_, POLLIN, 0}});
    for (const Listener& listener : listeners_) fds.push_back(pollfd{listener.fd, POLLIN, 0});
    const std::size_t first = fds.size();
    ids.clear();
    for (auto& [id, connection] : connections_) {
      short events = connection.closing ? 0 : POLLIN;
      if (!connection.output.empty()) events |= POLLOUT;
      fds.push_back(pollfd{connection.fd, events, 0});
      ids.push_back(id);
    }
    int timeout = -1;
    if (const auto due = timers_.nextDue()) {
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - timers_.now());
      timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) throwSystemError("poll");

    char drain[64];
    while (read(wakeRead_, drain, sizeof drain) > 0) {
    }
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      if (fds[i + 1].revents & POLLIN) acceptClients(listeners_[i]);
    }
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const short events = fds[first + i].revents;
      if (events & (POLLIN | POLLHUP | POLLERR)) readFrom(ids[i]);
      auto it = connections_.find(ids[i]);
      if (it != connections_.end() && (events & POLLOUT)) flush(it->second);
    }
    timers_.runDue();
    reap();
  }
}

void TcpServer::acceptClients(const Listener& listener) {
  while (true) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    const int yes = 1;
    // Replies are small and each must leave at once (and the split-reply fault relies on it).
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    const std::uint64_t id = nextId_++;
    char host[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
    const std::string name = "client " + std::to_string(id) + " (" + host + ":" + std::to_string(ntohs(peer.sin_port)) + ")";
    ClientLink link{[this, id](std::string_view bytes) { write(id, bytes); },
                    [this, id] {
                      if (auto it = connections_.find(id); it != connections_.end()) it->second.closing = true;
                    }};
    connections_.emplace(id, Connection{fd, nullptr, {}});
    connections_.at(id).session = listener.factory(std::move(link), name);
  }
}

void TcpServer::readFrom(std::uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end() || it->second.dead) return;
  char buffer[65536];
  const ssize_t received = recv(it->second.fd, buffer, sizeof buffer, 0);
  if (received > 0) {
    // Keep the session alive even if it closes its own connection while handling the bytes.
    std::shared_ptr<StreamSession> session = it->second.session;
    session->receive(std::string_view(buffer, static_cast<std::size_t>(received)));
  } else if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    it->second.dead = true;
  }
}

void TcpServer::write(std::uint64_t id, std::string_view bytes) {
  auto it = connections_.find(id);
  if (it == connections_.end() || it->second.dead) return;
  it->second.output.append(bytes);
  flush(it->second);
}

void TcpServer::flush(Connection& connection) {
  while (!connection.output.empty()) {
    const ssize_t sent = send(connection.fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) connection.dead = true;
      return;
    }
    connection.output.erase(0, static_cast<std::size_t>(sent));
  }
}

void TcpServer::reap() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if (it->second.dead || (it->second.closing && it->second.output.empty())) {
      ::close(it->second.fd);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace dcsim
