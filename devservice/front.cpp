#include "front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace orvdev {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int maxConnections = 512;
constexpr auto sniffTimeout = std::chrono::seconds(30);    // an idle connection opened ahead of need
constexpr auto headTimeout = std::chrono::seconds(10);     // a CONNECT head sent byte by byte
constexpr unsigned handshakeTimeoutMs = 10000;
constexpr int idleTimeoutMs = 120000;                     // a tunnel or pass-through nobody uses
constexpr int stallTimeoutSeconds = 15;                   // one read or write that never completes

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool waitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

// Peeks until the client has sent `n` bytes or they already differ from
// `prefix`; answers what was seen (shorter at end of input or time-out).
std::string peekPrefix(int fd, std::string_view prefix, Clock::time_point deadline) {
  char buf[16];
  const std::size_t want = std::min(prefix.size(), sizeof buf);
  for (;;) {
    if (!waitReadable(fd, msLeft(deadline))) return {};
    const ssize_t n = ::recv(fd, buf, want, MSG_PEEK);
    if (n <= 0) return {};
    const std::string seen(buf, static_cast<std::size_t>(n));
    if (seen.size() == want || prefix.substr(0, seen.size()) != seen) return seen;
    // Part of the prefix so far: wait for more without spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (msLeft(deadline) == 0) return seen;
  }
}

bool sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void setStallTimeouts(int fd) {
  timeval tv{stallTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

int connectBack(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  return fd;
}

int localPort(int fd) {
  sockaddr_in self{};
  socklen_t len = sizeof self;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &len) != 0) return -1;
  return ntohs(self.sin_port);
}

std::string answer(int status, const std::string& text) {
  const char* phrase = status == 403 ? "Forbidden" : status == 400 ? "Bad Request" : "Error";
  return "HTTP/1.1 " + std::to_string(status) + " " + phrase +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(text.size()) +
         "\r\nConnection: close\r\n\r\n" + text;
}

// One end of a pass-through: a plain socket, or TLS over one.
class End {
public:
  virtual ~End() = default;
  virtual int fd() const = 0;
  virtual bool pending() const { return false; }
  virtual ssize_t read(char* buf, std::size_t size) = 0;  // 0 at the end, below 0 on error
  virtual bool write(std::string_view bytes) = 0;
  virtual void shutdownWrite() = 0;
};

class PlainEnd : public End {
public:
  explicit PlainEnd(int fd) : fd_(fd) {}
  int fd() const override { return fd_; }
  ssize_t read(char* buf, std::size_t size) override {
    ssize_t n;
    do n = ::recv(fd_, buf, size, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }
  bool write(std::string_view bytes) override { return sendAll(fd_, bytes); }
  void shutdownWrite() override { ::shutdown(fd_, SHUT_WR); }

private:
  int fd_;
};

class TlsEnd : public End {
public:
  TlsEnd(int fd, gnutls_session_t session) : fd_(fd), session_(session) {}
  int fd() const override { return fd_; }
  bool pending() const override { return gnutls_record_check_pending(session_) > 0; }
  ssize_t read(char* buf, std::size_t size) override {
    ssize_t n;
    do n = gnutls_record_recv(session_, buf, size);
    while (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN);
    // A client that closes without saying goodbye has still finished.
    if (n == GNUTLS_E_PREMATURE_TERMINATION) return 0;
    return n;
  }
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = gnutls_record_send(session_, bytes.data(), bytes.size());
      if (n == GNUTLS_E_INTERRUPTED || n == GNUTLS_E_AGAIN) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void shutdownWrite() override { gnutls_bye(session_, GNUTLS_SHUT_WR); }

private:
  int fd_;
  gnutls_session_t session_;
};

// Copies both ways until the server side ends (it always ends a connection:
// after its keep-alive time, its request count, or a dropped reply). A client
// that stops sending is passed on as a half-close, so a request sent just
// before hanging up is still answered and logged.
void pump(End& client, End& server) {
  char buf[16384];
  bool clientOpen = true;
  for (;;) {
    pollfd p[2] = {{client.fd(), static_cast<short>(clientOpen ? POLLIN : 0), 0}, {server.fd(), POLLIN, 0}};
    const bool buffered = clientOpen && client.pending();
    const int ready = ::poll(p, 2, buffered ? 0 : idleTimeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (ready == 0 && !buffered)) return;
    if (clientOpen && (buffered || (p[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
      const ssize_t n = client.read(buf, sizeof buf);
      if (n <= 0) {
        clientOpen = false;
        server.shutdownWrite();
      } else if (!server.write({buf, static_cast<std::size_t>(n)})) {
        return;
      }
    }
    if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = server.read(buf, sizeof buf);
      if (n <= 0 || !client.write({buf, static_cast<std::size_t>(n)})) return;
    }
  }
}

}  // namespace

int FrontDoor::bind(const std::string& host, int port, std::string& error) {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) {
    error = std::strerror(errno);
    return -1;
  }
  // Without SO_REUSEPORT a second copy on the same port fails loudly instead
  // of silently sharing it.
  int yes = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 128) != 0) {
    error = std::strerror(errno);
    ::close(listenFd_);
    listenFd_ = -1;
    return -1;
  }
  return localPort(listenFd_);
}

void FrontDoor::run() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors, say: let some connections finish first.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    if (live_.load() >= maxConnections) {
      ::close(fd);
      continue;
    }
    ++live_;
    std::thread([this, fd] {
      serve(fd);
      ::close(fd);
      --live_;
    }).detach();
  }
}

void FrontDoor::serve(int fd) {
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  const std::string start = peekPrefix(fd, "CONNECT ", Clock::now() + sniffTimeout);
  if (start.empty()) return;
  if (start == "CONNECT ") return tunnel(fd);
  const int back = connectBack(config_.backPort);
  if (back < 0) return;
  PlainEnd client(fd), server(back);
  pump(client, server);
  ::close(back);
}

void FrontDoor::tunnel(int fd) {
  setStallTimeouts(fd);
  // The head only, by peeking: whatever follows it belongs to the tunnel.
  std::string head;
  const auto deadline = Clock::now() + headTimeout;
  std::size_t headSize = 0;
  for (;;) {
    if (!waitReadable(fd, msLeft(deadline))) return;
    char buf[maxConnectHead];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK);
    if (n <= 0) return;
    head.assign(buf, static_cast<std::size_t>(n));
    if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
      headSize = end + 4;
      break;
    }
    if (head.size() >= maxConnectHead) {
      sendAll(fd, answer(400, "refused: the CONNECT request head is too long\n"));
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  head.resize(headSize);
  std::string consumed(headSize, '\0');
  if (::recv(fd, consumed.data(), headSize, MSG_WAITALL) != static_cast<ssize_t>(headSize)) return;

  const ConnectRequest req = parseConnectHead(head);
  if (config_.logConnect && req.status != 400 ) config_.logConnect("CONNECT", req.authority, req.headers);
  if (req.status != 200) {
    if (config_.say) config_.say("devservice: CONNECT " + req.authority + " refused: " + req.reason + "\n");
    sendAll(fd, answer(req.status, "refused: " + req.reason + "\n"));
    return;
  }
  if (!config_.credentials) {
    sendAll(fd, answer(403, "refused: no certificate to offer\n"));
    return;
  }
  if (!sendAll(fd, "HTTP/1.1 200 Connection established\r\n\r\n")) return;

  gnutls_session_t session = nullptr;
  if (gnutls_init(&session, GNUTLS_SERVER | GNUTLS_NO_SIGNAL) < 0) return;
  struct Closer {
    gnutls_session_t s;
    ~Closer() { gnutls_deinit(s); }
  } closer{session};
  gnutls_set_default_priority(session);
  gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, config_.credentials);
  gnutls_certificate_server_set_request(session, GNUTLS_CERT_IGNORE);
  gnutls_transport_set_int(session, fd);
  gnutls_handshake_set_timeout(session, handshakeTimeoutMs);
  int rc;
  do rc = gnutls_handshake(session);
  while (rc < 0 && !gnutls_error_is_fatal(rc));
  if (rc < 0) {
    if (config_.say) config_.say("devservice: TLS for " + req.host + " failed: " + gnutls_strerror(rc) + "\n");
    return;
  }

  const int back = connectBack(config_.backPort);
  if (back < 0) return;
  const int port = localPort(back);
  config_.tunnels->add(port, req.host);
  TlsEnd client(fd, session);
  PlainEnd server(back);
  pump(client, server);
  client.shutdownWrite();
  config_.tunnels->remove(port);
  ::close(back);
}

}  // namespace orvdev
