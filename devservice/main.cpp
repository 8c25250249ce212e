// orvane-devservice: a small local stand-in for the Orvane service, used while
// developing and testing the shell. Answers on loopback only, records every
// request it receives, and tells clients where it listens through DIR/.port.
#include <fcntl.h>
#include <httplib.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#include "embedded_page.h"
#include "options.h"
#include "request_log.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace orvdev {
namespace {

struct Context {
  const Options& opts;
  RequestLog& log;
};

std::mutex g_stderr_mu;

void say(const std::string& line) {
  std::lock_guard lock(g_stderr_mu);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

double now_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void reply_json(httplib::Response& res, const json& body) {
  res.status = 200;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// ---- handlers ---------------------------------------------------------------

void handle_ok(const Context&, const httplib::Request&, httplib::Response& res) {
  reply_json(res, {{"ok", true}});
}

void handle_about(const Context& ctx, const httplib::Request&, httplib::Response& res) {
  reply_json(res, {{"name", "Orvane"}, {"version", ctx.opts.version}});
}

void handle_native_log(const Context&, const httplib::Request& req, httplib::Response& res) {
  say("log: " + req.get_param_value("msg") + "\n");
  reply_json(res, {{"ok", true}});
}

void handle_page(const Context& ctx, const httplib::Request&, httplib::Response& res) {
  std::string html;
  if (ctx.opts.www_dir.empty()) {
    html = std::string(embedded_index_html());
  } else {
    // Read on every request so the page can be edited without a restart.
    std::ifstream in(fs::path(ctx.opts.www_dir) / "index.html", std::ios::binary);
    if (!in) {
      res.status = 404;
      res.set_content("index.html not found in " + ctx.opts.www_dir + "\n",
                      "text/plain; charset=utf-8");
      return;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    html = ss.str();
  }
  res.status = 200;
  res.set_content(html, "text/html; charset=utf-8");
}

// ---- routing ------------------------------------------------------------------

using HandlerFn = void (*)(const Context&, const httplib::Request&, httplib::Response&);

struct Route {
  std::string_view method;  // "*" matches any method
  std::string_view path;
  bool prefix;  // match every path that starts with `path`
  HandlerFn fn;
};

// First match wins, so specific routes go above the catch-alls.
constexpr Route kRoutes[] = {
    {"GET", "/api/about", false, handle_about},
    {"GET", "/api/ping", false, handle_ok},
    {"GET", "/api/native/log", false, handle_native_log},
    {"POST", "/api/native/caps", false, handle_ok},
    {"*", "/api/", true, handle_ok},
    {"GET", "/", false, handle_page},
    {"GET", "/index.html", false, handle_page},
};

bool method_matches(std::string_view want, const std::string& got) {
  // httplib answers HEAD with the GET handler and drops the body itself.
  return want == "*" || want == got || (want == "GET" && got == "HEAD");
}

void log_request(const Context& ctx, const httplib::Request& req) {
  if (!ctx.log.append(
          format_log_line(req.method, req.target, req.headers, req.body, now_seconds())))
    say(std::string("devservice: writing the request log failed: ") + std::strerror(errno) + "\n");
}

void dispatch(const Context& ctx, const httplib::Request& req, httplib::Response& res) {
  log_request(ctx, req);
  for (const Route& r : kRoutes) {
    if (!method_matches(r.method, req.method)) continue;
    bool hit = r.prefix ? req.path.starts_with(r.path) : req.path == r.path;
    if (hit) {
      r.fn(ctx, req, res);
      return;
    }
  }
  res.status = 404;
  res.set_content("not found\n", "text/plain; charset=utf-8");
}

// ---- files in the data directory ------------------------------------------

// Readers poll these files; they must see either the old or the new content.
bool write_file_atomically(const fs::path& path, const std::string& content, std::string& err) {
  fs::path tmp = path;
  tmp += ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    err = "cannot create " + tmp.string() + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  int saved = errno;
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
  err = "cannot write " + path.string() + ": " + std::strerror(ok ? errno : saved);
  ::unlink(tmp.c_str());
  return false;
}

std::string random_instance_key() {
  unsigned char bytes[16] = {};
  std::ifstream in("/dev/urandom", std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

}  // namespace
}  // namespace orvdev

int main(int argc, char* argv[]) {
  using namespace orvdev;

  ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.options) {
    std::fprintf(stderr, "orvane-devservice: %s\n%s", parsed.error.c_str(), kUsage);
    return 2;
  }
  const Options opts = *parsed.options;
  if (opts.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  // Block the stop signals before httplib starts its threads so that only the
  // waiter below sees them; a peer that hangs up must not kill us either.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::error_code ec;
  fs::create_directories(opts.data_dir, ec);
  if (ec) {
    std::fprintf(stderr, "orvane-devservice: cannot create %s: %s\n", opts.data_dir.c_str(),
                 ec.message().c_str());
    return 1;
  }

  std::string instance = opts.instance.empty() ? random_instance_key() : opts.instance;
  if (instance.empty()) {
    std::fprintf(stderr, "orvane-devservice: cannot read /dev/urandom\n");
    return 1;
  }

  RequestLog log;
  if (std::string err = log.open(opts.log_path); !err.empty()) {
    std::fprintf(stderr, "orvane-devservice: %s\n", err.c_str());
    return 1;
  }

  Context ctx{opts, log};
  httplib::Server svr;
  // Without SO_REUSEPORT a second copy on the same port fails loudly instead
  // of silently sharing it.
  svr.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // A browser keeps several connections open; leave room for them.
  svr.new_task_queue = [] { return new httplib::ThreadPool(16); };

  auto handler = [&ctx](const httplib::Request& req, httplib::Response& res) {
    dispatch(ctx, req, res);
  };
  svr.Get(".*", handler);
  svr.Post(".*", handler);
  svr.Put(".*", handler);
  svr.Patch(".*", handler);
  svr.Delete(".*", handler);
  svr.Options(".*", handler);
  // Requests httplib turns away before routing (unknown method, body cut
  // short) reach only the error handler; record them too. Our own answers
  // always carry a body, theirs do not yet. Bytes that never parsed into a
  // request line (or a target over httplib's 8 KiB limit) leave no method to
  // record and are skipped.
  svr.set_error_handler(httplib::Server::HandlerWithResponse(
      [&ctx](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (!req.method.empty()) log_request(ctx, req);
        res.set_content(std::to_string(res.status) + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }));

  int port = opts.port;
  if (port == 0) {
    port = svr.bind_to_any_port(opts.host);
    if (port <= 0) {
      std::fprintf(stderr, "orvane-devservice: cannot bind %s: %s\n", opts.host.c_str(),
                   std::strerror(errno));
      return 1;
    }
  } else if (!svr.bind_to_port(opts.host, port)) {
    std::fprintf(stderr, "orvane-devservice: cannot bind %s:%d: %s\n", opts.host.c_str(), port,
                 std::strerror(errno));
    return 1;
  }

  // .instance first: whoever sees the new .port must not pair it with a
  // stale key from an earlier run.
  std::string err;
  const fs::path dir(opts.data_dir);
  if (!write_file_atomically(dir / ".instance", instance + "\n", err) ||
      !write_file_atomically(dir / ".port", std::to_string(port) + "\n", err)) {
    std::fprintf(stderr, "orvane-devservice: %s\n", err.c_str());
    return 1;
  }

  std::atomic<bool> listen_returned{false};
  std::thread waiter([&] {
    int sig = 0;
    sigwait(&stop_signals, &sig);
    if (listen_returned) return;
    // stop() does nothing until listen has really started; wait for that.
    while (!svr.is_running() && !listen_returned)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    svr.stop();
    // httplib lets idle keep-alive connections (a browser always has some)
    // run out their timeout before listen returns. Tests stop us all the
    // time, so after a short grace we leave without them; the log is sealed
    // first so no line is cut in half.
    for (int i = 0; i < 100 && !listen_returned; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!listen_returned) {
      log.seal();
      say("devservice: stopped\n");
      std::_Exit(0);
    }
  });

  say("devservice: listening on http://" + opts.host + ":" + std::to_string(port) + "/\n");
  bool ok = svr.listen_after_bind();
  listen_returned = true;
  // Wake the waiter if we stopped for any other reason than a signal.
  pthread_kill(waiter.native_handle(), SIGTERM);
  waiter.join();
  say("devservice: stopped\n");
  return ok ? 0 : 1;
}
