/*
 * Runs one poll() loop over a wake pipe, the listening sockets and the client connections.
 * Received bytes go to each connection's StreamSession, and replies are queued until the socket
 * takes them. Due timers and work posted from other threads run in the same loop, so no two
 * sessions run at once. When accept fails for lack of descriptors, a spare descriptor on /dev/null
 * is given up to accept and close the waiting client; if even that fails, the listeners are left
 * out of poll for a short pause. Ended connections are closed in reap() before new clients are
 * accepted.
 */
#include "TcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace dcsim {

namespace {

// How long listening pauses when no descriptor is left even to refuse a client.
constexpr std::chrono::milliseconds kListenPause{100};

// Reads errno, so it must come straight after the failing call.
[[noreturn]] void throwSystemError(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

void setNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Rounds up, so a timer 0.2 ms away gives 1 ms rather than a 0 ms spin; times already past give 0.
int millisecondsUntil(TimePoint when, TimePoint now) {
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now);
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, wait.count()));
}

// The reserve descriptor is held only so that closing it makes room for one accept.
int openReserve() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

struct Endpoint {
  std::string host;
  std::string port;
};

Endpoint numericEndpoint(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "?";
  char port[NI_MAXSERV] = "?";
  getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV);
  return {host, port};
}

}  // namespace

TcpServer::TcpServer(const std::string& address, std::uint16_t port, TimerQueue& timers, SessionFactory factory)
    : timers_(timers) {
  // The wake pipe lets requestStop() and post() end a poll() that could otherwise wait forever.
  // Both ends are non-blocking, so a writer never stalls on a full pipe, and run() can drain it
  // without blocking.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throwSystemError("pipe");
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  setNonBlocking(wakeRead_);
  setNonBlocking(wakeWrite_);
  reserveFd_ = openReserve();
  // A constructor that throws gets no destructor call, so the descriptors opened so far are closed
  // here.
  try {
    if (reserveFd_ < 0) throwSystemError("open /dev/null");
    listen(address, port, std::move(factory));
  } catch (...) {
    for (int fd : {reserveFd_, wakeRead_, wakeWrite_}) {
      if (fd >= 0) ::close(fd);
    }
    throw;
  }
}

std::uint16_t TcpServer::addListener(std::uint16_t port, SessionFactory factory) {
  return listen(address_, port, std::move(factory));
}

std::uint16_t TcpServer::listen(const std::string& address, std::uint16_t port, SessionFactory factory) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int status = getaddrinfo(address.c_str(), service.c_str(), &hints, &found); status != 0) {
    throw std::runtime_error("cannot listen on " + address + ": " + gai_strerror(status));
  }
  // Only the first address returned is tried.
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throwSystemError("socket");
  const int yes = 1;
  // Lets a restarted server bind the port while old connections still linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  if (bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::system_error(error, std::generic_category(), "cannot listen on " + address + " port " + service);
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  // Reading the bound address back gives the real port when 0 was asked, and the numeric form of a
  // host name.
  getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  const Endpoint endpoint = numericEndpoint(reinterpret_cast<sockaddr*>(&bound), length);
  setNonBlocking(fd);
  // The first listener fixes address_, on which addListener binds later ports.
  if (listeners_.empty()) address_ = endpoint.host;
  listeners_.push_back(Listener{fd, static_cast<std::uint16_t>(std::stoi(endpoint.port)), std::move(factory)});
  return listeners_.back().port;
}

TcpServer::~TcpServer() {
  for (auto& [id, connection] : connections_) ::close(connection.fd);
  for (const Listener& listener : listeners_) ::close(listener.fd);
  for (int fd : {reserveFd_, wakeRead_, wakeWrite_}) {
    if (fd >= 0) ::close(fd);
  }
}

void TcpServer::requestStop() {
  stop_ = true;
  const char byte = 1;
  // The byte only wakes poll(); stop_ is checked at the top of the next pass.
  [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
}

void TcpServer::post(std::function<void()> work) {
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(work));
  }
  const char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(wakeWrite_, &byte, 1);
}

void TcpServer::run() {
  std::vector<pollfd> fds;
  std::vector<std::uint64_t> ids;
  while (!stop_) {
    if (listenAgainAt_ && Clock::now() >= *listenAgainAt_) resumeListening();
    // poll() skips an entry whose descriptor is negative: that is how listening pauses.
    fds.assign({pollfd{wakeRead_, POLLIN, 0}});
    // One entry per listener, in listeners_ order, so fds[i + 1] below matches listeners_[i].
    for (const Listener& listener : listeners_) fds.push_back(pollfd{listenAgainAt_ ? -1 : listener.fd, POLLIN, 0});
    const std::size_t first = fds.size();
    ids.clear();
    for (auto& [id, connection] : connections_) {
      // A closing connection is no longer read but stays polled for POLLOUT until its output is
      // sent.
      short events = connection.closing ? 0 : POLLIN;
      if (!connection.output.empty()) events |= POLLOUT;
      fds.push_back(pollfd{connection.fd, events, 0});
      ids.push_back(id);
    }
    // Without a due timer or a pause, poll waits with no limit; otherwise the nearer deadline
    // wins.
    int timeout = -1;
    if (const auto due = timers_.nextDue()) timeout = millisecondsUntil(*due, timers_.now());
    if (listenAgainAt_) {
      const int pause = millisecondsUntil(*listenAgainAt_, Clock::now());
      timeout = timeout < 0 ? pause : std::min(timeout, pause);
    }
    if (poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) throwSystemError("poll");

    char drain[64];
    // Empties the wake pipe; the non-blocking read ends the loop once no bytes are left.
    while (read(wakeRead_, drain, sizeof drain) > 0) {
    }
    std::vector<std::function<void()>> posted;
    {
      std::lock_guard lock(postedMutex_);
      // Swapping under the lock lets the work run without the mutex held, and work posted while it
      // runs waits for the next pass.
      posted.swap(posted_);
    }
    for (const auto& work : posted) work();
    // ids was fixed before poll, so connections added during this pass have no fds entry and are
    // first polled on the next one.
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const short events = fds[first + i].revents;
      // Hang-ups and errors also go through readFrom, where recv returning 0 or failing marks the
      // connection dead.
      if (events & (POLLIN | POLLHUP | POLLERR)) readFrom(ids[i]);
      auto it = connections_.find(ids[i]);
      if (it != connections_.end() && (events & POLLOUT)) flush(it->second);
    }
    timers_.runDue();
    // Connections that ended give their descriptors back before new clients are taken.
    reap();
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      if (fds[i + 1].revents & POLLIN) acceptClients(listeners_[i]);
    }
  }
}

void TcpServer::acceptClients(const Listener& listener) {
  while (true) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener.fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors, the client would stay queued and the listener readable on every pass,
      // so refuseClient drops it and the loop tries the next.
      if ((errno == EMFILE || errno == ENFILE) && refuseClient(listener)) continue;
      return;
    }
    const Endpoint endpoint = numericEndpoint(reinterpret_cast<sockaddr*>(&peer), length);
    // The IPv6 host is bracketed so its colons are not confused with the port, as in "client 3
    // ([::1]:51234)".
    const bool bracket = endpoint.host.find(':') != std::string::npos;  // IPv6
    const std::string name = "client " + std::to_string(nextId_) + " (" + (bracket ? "[" : "") + endpoint.host +
                             (bracket ? "]" : "") + ":" + endpoint.port + ")";
    addConnection(fd, name, listener.factory);
  }
}

ClientLink TcpServer::addConnection(int fd, std::string name, const SessionFactory& factory) {
  const int yes = 1;
  // Replies are small and each must leave at once (and the split-reply fault relies on it).
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  const std::uint64_t id = nextId_++;
  // The link holds only the id, so once the connection has been reaped, its calls find nothing and
  // do nothing.
  ClientLink link{[this, id](std::string_view bytes) { write(id, bytes); },
                  [this, id] {
                    if (auto it = connections_.find(id); it != connections_.end()) it->second.closing = true;
                  }};
  // The connection is in the map before the factory runs, so a write through the link made during
  // the factory call finds it.
  connections_.emplace(id, Connection{fd, nullptr, {}});
  connections_.at(id).session = factory(link, std::move(name));
  return link;
}

std::optional<ClientLink> TcpServer::connect(const std::string& host, std::uint16_t port, SessionFactory factory) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1) return std::nullopt;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  int error = 0;
  // A connect still in progress is waited for up to 1000 ms. Any other failure, a timeout or a
  // failed getsockopt gives -1; otherwise SO_ERROR gives the outcome. An immediate success leaves
  // error at 0.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0) {
    pollfd entry{fd, POLLOUT, 0};
    socklen_t length = sizeof error;
    error = errno != EINPROGRESS || poll(&entry, 1, 1000) != 1 ||
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 ? -1 : error;
  }
  if (error != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return addConnection(fd, "interrupt channel to " + host + ":" + std::to_string(port), factory);
}

// Returns true only when a client was taken, so acceptClients keeps going. A failure for another
// reason, such as no client waiting, returns false without pausing.
bool TcpServer::refuseClient(const Listener& listener) {
  if (reserveFd_ < 0) {
    pauseListening();
    return false;
  }
  ::close(reserveFd_);
  const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
  const int acceptError = errno;
  if (fd >= 0) ::close(fd);
  // If reopening fails, reserveFd_ stays negative: the next refusal pauses, and resumeListening
  // tries again.
  reserveFd_ = openReserve();
  if (fd < 0 && (acceptError == EMFILE || acceptError == ENFILE)) {
    pauseListening();  // the freed descriptor went elsewhere
    return false;
  }
  return fd >= 0;
}

void TcpServer::pauseListening() { listenAgainAt_ = Clock::now() + kListenPause; }

// Called when a pause ends and after every reaped connection.
void TcpServer::resumeListening() {
  listenAgainAt_.reset();
  if (reserveFd_ < 0) reserveFd_ = openReserve();
}

void TcpServer::readFrom(std::uint64_t id) {
  auto it = connections_.find(id);
  // A dead connection is not read again; reap() closes it.
  if (it == connections_.end() || it->second.dead) return;
  char buffer[65536];
  // One recv per pass; any bytes left in the socket keep it readable for the next pass.
  const ssize_t received = recv(it->second.fd, buffer, sizeof buffer, 0);
  if (received > 0) {
    // Keep the session alive even if it closes its own connection while handling the bytes.
    std::shared_ptr<StreamSession> session = it->second.session;
    session->receive(std::string_view(buffer, static_cast<std::size_t>(received)));
  } else if (received == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    it->second.dead = true;
  }
}

// Bytes for a dead or removed connection are dropped. Otherwise they are sent at once as far as
// the socket takes them, and the rest waits for POLLOUT in run().
void TcpServer::write(std::uint64_t id, std::string_view bytes) {
  auto it = connections_.find(id);
  if (it == connections_.end() || it->second.dead) return;
  it->second.output.append(bytes);
  flush(it->second);
}

void TcpServer::flush(Connection& connection) {
  while (!connection.output.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of SIGPIPE.
    const ssize_t sent = send(connection.fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) connection.dead = true;
      return;
    }
    // After a partial send, the part sent is erased and the rest is tried again.
    connection.output.erase(0, static_cast<std::size_t>(sent));
  }
}

void TcpServer::reap() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    // A dead connection is closed even with output pending; a closing one only once its output is
    // out.
    if (it->second.dead || (it->second.closing && it->second.output.empty())) {
      ::close(it->second.fd);
      it = connections_.erase(it);
      // A descriptor is free again: listen again if paused.
      resumeListening();
    } else {
      ++it;
    }
  }
}

}  // namespace dcsim
