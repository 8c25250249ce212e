// Request log of the stand-in service: one JSON object per line, appended
// before the answer goes out, so tests can read what the shell really sent.
// Header-only and free of httplib so the unit tests can include it directly.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace orvdev {

// httplib files the peer and socket addresses among the request headers;
// nobody sent them, so they stay out of the log.
inline bool isServerAddedHeader(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
         name == "LOCAL_PORT";
}

inline bool headerNamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// `headers` is any range of (name, value) pairs: httplib::Headers in the
// service, a plain vector in tests. A header sent more than once is kept under
// the first spelling seen, values joined with ", " as HTTP allows.
template <class HeaderRange>
std::string formatLogLine(std::string_view method, std::string_view target,
                            const HeaderRange& headers, std::string_view body, double time) {
  // Insertion order keeps the line readable: method and path first.
  using json = nlohmann::ordered_json;
  json hs = json::object();
  for (const auto& [name, value] : headers) {
    if (isServerAddedHeader(name)) continue;
    bool merged = false;
    for (auto& [seen, prev] : hs.items()) {
      if (headerNamesEqual(seen, name)) {
        prev = prev.template get<std::string>() + ", " + std::string(value);
        merged = true;
        break;
      }
    }
    if (!merged) hs[std::string(name)] = std::string(value);
  }
  json line = {{"method", std::string(method)},
               {"path", std::string(target)},
               {"headers", std::move(hs)},
               {"body", std::string(body)},
               {"time", time}};
  // Bodies may be binary; a bad byte must not cost us the whole line.
  return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// Append-only log file shared by httplib's worker threads.
class RequestLog {
public:
  RequestLog() = default;
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;
  ~RequestLog() {
    if (fd_ >= 0) ::close(fd_);
  }

  // Returns an error text, empty on success.
  std::string open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) return "cannot open request log " + path + ": " + std::strerror(errno);
    return {};
  }

  // One write per line and no user-space buffer, so a reader polling the
  // file never sees half a line from us.
  bool append(const std::string& line) {
    std::lock_guard lock(mu_);
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // Blocks every later append for good; taken just before the process ends
  // without unwinding.
  void seal() { mu_.lock(); }

private:
  std::mutex mu_;
  int fd_ = -1;
};

}  // namespace orvdev
