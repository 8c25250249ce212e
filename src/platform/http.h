#pragma once
// The HTTP port used for everything the shell says to the service. Requests never use a local
// cache and never go through a proxy; completions run on the main loop, never inside `send`.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orv {

struct HttpRequest {
  std::string method = "GET";
  std::string url;  // absolute
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  double timeoutSeconds = 30;
  // The largest reply body taken; a longer one is not read to its end and the request fails
  // (`tooLarge`), so a runaway reply costs neither memory nor time.
  std::size_t maxBodyBytes = 8u << 20;
};

struct HttpResponse {
  // True when an HTTP response arrived; false for transport errors and time-outs.
  bool received = false;
  int status = 0;
  // The body as received; none when nothing arrived.
  std::optional<std::string> body;
  std::string error;  // why nothing arrived, for diagnostics
  bool tooLarge = false;  // the reply was refused for its size
};

class HttpClient {
public:
  using Completion = std::function<void(HttpResponse)>;
  virtual ~HttpClient() = default;
  // Starts the request. `done` runs exactly once, later, on the main loop; if the client is
  // destroyed first, it does not run at all.
  virtual void send(HttpRequest request, Completion done) = 0;
};

}  // namespace orv
