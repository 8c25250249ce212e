// The stand-in's public port. The HTTP server listens on a loopback port of
// its own behind this one: every plain connection is passed through to it
// unchanged, while a CONNECT to a platform host ends in TLS here and the
// requests inside go to the same server, marked as a tunnel's by the registry.
// Each connection has a thread of its own, so a client that stalls holds up
// nobody else.
#pragma once

#include <gnutls/gnutls.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tunnel.h"

namespace orvdev {

struct FrontDoorConfig {
  int backPort = 0;  // the HTTP server behind
  gnutls_certificate_credentials_t credentials = nullptr;
  TunnelRegistry* tunnels = nullptr;
  // Records a CONNECT request (method, target, headers), as the server records the others.
  std::function<void(const std::string&, const std::string&,
                     const std::vector<std::pair<std::string, std::string>>&)>
      logConnect;
  std::function<void(const std::string&)> say;
};

class FrontDoor {
public:
  explicit FrontDoor(FrontDoorConfig config) : config_(std::move(config)) {}
  // Binds host:port (0: any free port); answers the port, or -1 with `error`.
  int bind(const std::string& host, int port, std::string& error);
  // Accepts until the process ends.
  void run();

private:
  void serve(int fd);
  void tunnel(int fd);

  FrontDoorConfig config_;
  int listenFd_ = -1;
  std::atomic<int> live_{0};
};

}  // namespace orvdev
