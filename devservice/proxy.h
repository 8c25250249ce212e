// Where a request is meant to go. The stand-in doubles as an HTTP proxy that
// answers for the merchant platforms' host names with its demo pages; it
// never opens a connection anywhere, so every other destination is refused.
#pragma once

#include <string>
#include <string_view>

#include "hosts.h"

namespace orvdev {

struct Destination {
  enum Kind { Local, Platform, Refused } kind = Local;
  const PlatformHost* platform = nullptr;
  std::string host;    // lower case, without the port
  std::string target;  // path with query, as sent
  std::string reason;  // why a refused request was refused
};

inline bool isOwnHost(std::string_view host) {
  return host == "127.0.0.1" || host == "localhost";
}

// Splits "host[:port]"; the port is -1 when absent, 0 when malformed.
inline std::pair<std::string, int> splitAuthority(std::string_view a) {
  int port = -1;
  const auto colon = a.rfind(':');
  if (colon != std::string_view::npos && a.find(']') == std::string_view::npos) {
    std::string_view digits = a.substr(colon + 1);
    port = 0;
    if (!digits.empty() && digits.size() <= 5) {
      int v = 0;
      bool ok = true;
      for (char c : digits) {
        if (c < '0' || c > '9') ok = false;
        v = v * 10 + (c - '0');
      }
      if (ok && v > 0 && v <= 65535) port = v;
    }
    a = a.substr(0, colon);
  }
  return {lowerAscii(a), port};
}

// `target` is the request target as sent (origin form "/x" or absolute form
// "http://host/x"); `hostHeader` the Host header; `ownPort` where we listen.
inline Destination classifyRequest(std::string_view method, std::string_view target,
                                    std::string_view hostHeader, int ownPort) {
  Destination d;
  auto refuse = [&](std::string why) {
    d.kind = Destination::Refused;
    d.reason = std::move(why);
    return d;
  };
  if (method == "CONNECT") return refuse("tunnels (CONNECT) are not offered");

  if (!target.empty() && target.front() == '/') {
    // A client that resolved a platform name to us sends the name as Host.
    auto [host, port] = splitAuthority(hostHeader);
    d.target = std::string(target);
    d.host = host;
    if (const PlatformHost* p = findPlatformHost(host); p && (port == -1 || port == 80)) {
      d.kind = Destination::Platform;
      d.platform = p;
    }
    return d;
  }

  if (lowerAscii(target.substr(0, 7)) != "http://")
    return refuse("only plain http:// addresses of the platform hosts are served");
  std::string_view rest = target.substr(7);
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  if (authority.find('@') != std::string_view::npos) return refuse("addresses with user names are refused");
  auto [host, port] = splitAuthority(authority);
  d.host = host;
  std::string path = end == std::string_view::npos ? "/" : std::string(rest.substr(end));
  if (path.front() != '/') path.insert(path.begin(), '/');
  d.target = path;

  if (isOwnHost(host) && port == ownPort) return d;  // ourselves, through the proxy
  const PlatformHost* p = findPlatformHost(host);
  if (!p) return refuse("\"" + host + "\" is not a platform host served here; nothing is forwarded");
  if (port != -1 && port != 80) return refuse("platform hosts are served on port 80 only");
  d.kind = Destination::Platform;
  d.platform = p;
  return d;
}

}  // namespace orvdev
