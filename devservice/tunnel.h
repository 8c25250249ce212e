// CONNECT requests: the head a client sends before a tunnel, and whether the
// stand-in offers one. Tunnels are offered only to the platform host names on
// port 443, and end in TLS inside the stand-in itself: nothing is forwarded.
// Header-only and free of sockets so tests can include it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hosts.h"
#include "proxy.h"

namespace orvdev {

inline constexpr std::size_t maxConnectHead = 8192;

struct ConnectRequest {
  int status = 200;       // 200: a tunnel is offered; otherwise the answer, with `reason`
  std::string reason;
  std::string authority;  // as sent, "host:port"
  std::string host;       // lower case
  const PlatformHost* platform = nullptr;
  std::vector<std::pair<std::string, std::string>> headers;
};

// `head` is everything up to and including the blank line.
inline ConnectRequest parseConnectHead(std::string_view head) {
  ConnectRequest r;
  auto fail = [&](int status, std::string why) {
    r.status = status;
    r.reason = std::move(why);
    return r;
  };
  const auto lineEnd = head.find("\r\n");
  if (lineEnd == std::string_view::npos) return fail(400, "no request line");
  const std::string_view line = head.substr(0, lineEnd);
  for (char c : line)
    if (static_cast<unsigned char>(c) < ' ' || c == 127) return fail(400, "control characters in the request line");
  const auto sp1 = line.find(' ');
  const auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.substr(0, sp1) != "CONNECT" ||
      line.find(' ', sp2 + 1) != std::string_view::npos)
    return fail(400, "expected CONNECT host:port HTTP/1.x");
  const std::string_view version = line.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail(400, "expected HTTP/1.0 or HTTP/1.1");
  r.authority = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));

  std::size_t at = lineEnd + 2;
  while (at < head.size()) {
    const auto end = head.find("\r\n", at);
    if (end == std::string_view::npos) return fail(400, "header line without its end");
    if (end == at) break;  // the blank line
    const std::string_view h = head.substr(at, end - at);
    const auto colon = h.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail(400, "malformed header line");
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    r.headers.emplace_back(std::string(h.substr(0, colon)), std::string(value));
    at = end + 2;
  }

  if (r.authority.find_first_of("/@?#") != std::string::npos)
    return fail(400, "a CONNECT target is host:port and nothing else");
  auto [host, port] = splitAuthority(r.authority);
  r.host = host;
  r.platform = findPlatformHost(host);
  if (!r.platform)
    return fail(403, "\"" + host + "\" is not a platform host served here; nothing is forwarded");
  if (port != 443) return fail(403, "tunnels to platform hosts go to port 443 only");
  return r;
}

// Which backend connections carry a tunnel's requests, by the local port of
// the stand-in's own connection to its HTTP server: the server sees that port
// as the request's peer.
class TunnelRegistry {
public:
  void add(int port, std::string host) {
    std::lock_guard lock(mu_);
    hosts_[port] = std::move(host);
  }
  void remove(int port) {
    std::lock_guard lock(mu_);
    hosts_.erase(port);
  }
  std::optional<std::string> hostFor(int port) const {
    std::lock_guard lock(mu_);
    auto it = hosts_.find(port);
    if (it == hosts_.end()) return std::nullopt;
    return it->second;
  }

private:
  mutable std::mutex mu_;
  std::map<int, std::string> hosts_;
};

}  // namespace orvdev
