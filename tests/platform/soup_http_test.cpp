// SoupHttpClient against real servers on loopback, driven by the real default main context.
#include "platform/linux/soup_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "fakes/spin.h"
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orv {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::string_literals;

using test::spinFor;
using test::spinUntil;

struct Outcome {
  HttpResponse response;
  int calls = 0;
  bool calledInsideSend = false;
  double seconds = 0;
};

// Sends one request, runs the loop until it completes and a little past, to catch a second call.
Outcome roundTrip(HttpClient& client, HttpRequest request) {
  Outcome out;
  bool inSend = true;
  const gint64 start = g_get_monotonic_time();
  client.send(std::move(request), [&](HttpResponse response) {
    out.calledInsideSend |= inSend;
    ++out.calls;
    out.response = std::move(response);
    out.seconds = (g_get_monotonic_time() - start) / 1e6;
  });
  inSend = false;
  EXPECT_TRUE(spinUntil([&] { return out.calls > 0; })) << "no completion";
  spinFor(0.05);
  return out;
}

struct Seen {
  std::string method, target, body;
  Headers headers;
};

// cpp-httplib on 127.0.0.1 with a free port, in a background thread.
class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto record = [this](const httplib::Request& req, httplib::Response& res) {
      Seen seen{req.method, req.target, req.body, {}};
      for (const auto& [name, value] : req.headers) seen.headers.emplace_back(name, value);
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(seen);
      }
      res.set_content(req.body, "application/octet-stream");
    };
    server_.Get("/echo", record);
    server_.Post("/echo", record);
    server_.Put("/echo", record);
    server_.Delete("/echo", record);
    server_.Patch("/echo", record);
    server_.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("it broke\n", "text/plain");
    });
    server_.Get("/empty",
                [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    server_.Get("/binary", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("a\0b\xff"s, "application/octet-stream");
    });
    server_.Get("/sized", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::string(std::stoul(req.get_param_value("n")), 'x'), "application/octet-stream");
    });
    // A body that never ends, sent until the client goes away.
    server_.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/json", [](size_t, httplib::DataSink& sink) {
        const std::string piece(65536, '[');
        return sink.write(piece.data(), piece.size());
      });
    });
    // Holds the answer until the test lets go (or 5 s pass).
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      ++slowEntered_;
      gate_.wait_for(lock, std::chrono::seconds(5), [this] { return released_; });
      res.set_content("late", "text/plain");
    });
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  void TearDown() override {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    gate_.notify_all();
    server_.stop();
    thread_.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  int slowEntered() {
    std::lock_guard lock(mutex_);
    return slowEntered_;
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable gate_;
  bool released_ = false;
  int slowEntered_ = 0;
  std::vector<Seen> seen_;
};

TEST_F(HttpServerTest, RequestsArriveExactlyAsGivenAndBodiesRoundTrip) {
  struct Case {
    std::string method;
    Headers headers;
    std::optional<std::string> body;
  };
  const std::vector<Case> cases = {
      {"GET", {{"X-Orvane-Probe", "1"}, {"x-MiXeD-CaSe", "Value  with spaces"}}, std::nullopt},
      {"GET", {{"X-Dup", "a"}, {"X-Dup", "b"}}, std::nullopt},
      {"POST", {{"Content-Type", "application/json; charset=utf-8"}}, R"({"k":"值"})"},
      {"PUT", {}, "raw\0bytes\xff"s},  // no Content-Type given: none may appear
      {"POST", {}, ""s},
      {"DELETE", {{"Authorization", "Bearer t0k3n"}}, std::nullopt},
      {"PATCH", {{"User-Agent", "caller-chosen/1.0"}, {"Accept", "*/*"}}, "p"},
  };
  // What libsoup itself frames a request with, and what cpp-httplib adds on its side.
  const std::set<std::string> framing = {
      "Host",        "Connection",  "Content-Length", "Accept-Encoding",
      "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",     "LOCAL_PORT"};

  SoupHttpClient client;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c.method);
    HttpRequest request{c.method, url("/echo?case=" + std::to_string(i)), c.headers, c.body};
    const Outcome out = roundTrip(client, request);

    ASSERT_EQ(out.calls, 1);
    EXPECT_FALSE(out.calledInsideSend);
    ASSERT_TRUE(out.response.received) << out.response.error;
    EXPECT_EQ(out.response.status, 200);
    ASSERT_TRUE(out.response.body.has_value());
    EXPECT_EQ(*out.response.body, c.body.value_or(""));

    const auto all = seen();
    ASSERT_EQ(all.size(), i + 1);
    const Seen& got = all.back();
    EXPECT_EQ(got.method, c.method);
    EXPECT_EQ(got.target, "/echo?case=" + std::to_string(i));
    EXPECT_EQ(got.body, c.body.value_or(""));

    Headers ours;
    for (const auto& h : got.headers) {
      const bool given = std::any_of(c.headers.begin(), c.headers.end(),
                                     [&](const auto& g) { return g.first == h.first; });
      if (given)
        ours.push_back(h);
      else
        EXPECT_TRUE(framing.count(h.first)) << "unexpected header " << h.first << ": " << h.second;
    }
    auto expected = c.headers;
    std::sort(expected.begin(), expected.end());
    std::sort(ours.begin(), ours.end());
    EXPECT_EQ(ours, expected);
  }
}

TEST_F(HttpServerTest, AnyHttpAnswerIsReceivedWithItsStatusAndBody) {
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"/fail", 500, "it broke\n"},
      {"/empty", 204, ""},
      {"/binary", 200, "a\0b\xff"s},
      {"/nowhere", 404, ""},
  };
  SoupHttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const Outcome out = roundTrip(client, {"GET", url(c.path)});
    ASSERT_EQ(out.calls, 1);
    ASSERT_TRUE(out.response.received) << out.response.error;
    EXPECT_EQ(out.response.status, c.status);
    EXPECT_EQ(out.response.body, std::optional<std::string>(c.body));
  }
}

TEST_F(HttpServerTest, NoAnswerWithinTheTimeoutIsNotReceived) {
  SoupHttpClient client;
  HttpRequest request{"GET", url("/slow")};
  request.timeoutSeconds = 0.3;
  const Outcome out = roundTrip(client, request);
  EXPECT_EQ(out.calls, 1);
  EXPECT_FALSE(out.response.received);
  EXPECT_FALSE(out.response.body.has_value());
  EXPECT_FALSE(out.response.error.empty());
  EXPECT_GE(out.seconds, 0.25);
  EXPECT_LT(out.seconds, 3.0) << "the server would have answered after 5 s";
}

TEST_F(HttpServerTest, RepliesPastTheirLimitAreRefusedUnread) {
  struct Case {
    std::string path;
    std::size_t limit;
    std::optional<std::size_t> taken;  // the body's size when it is taken
  };
  const Case cases[] = {
      {"/sized?n=1000", 1000, 1000},     {"/sized?n=1001", 1000, std::nullopt},
      {"/sized?n=0", 0, 0},              {"/sized?n=1", 0, std::nullopt},
      {"/sized?n=300000", 300000, 300000}, {"/sized?n=300001", 300000, std::nullopt},
      // Uncapped this fills the memory; it must not be drained either.
      {"/endless", 1u << 20, std::nullopt},
  };
  SoupHttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    HttpRequest request{"GET", url(c.path)};
    request.maxBodyBytes = c.limit;
    const Outcome out = roundTrip(client, request);
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.response.received, c.taken.has_value()) << out.response.error;
    EXPECT_EQ(out.response.tooLarge, !c.taken.has_value());
    if (c.taken) {
      ASSERT_TRUE(out.response.body);
      EXPECT_EQ(out.response.body->size(), *c.taken);
    } else {
      EXPECT_FALSE(out.response.body);
      EXPECT_NE(out.response.error.find("larger than"), std::string::npos) << out.response.error;
    }
  }
  // The dropped connections leave the client working.
  const Outcome after = roundTrip(client, HttpRequest{"POST", url("/echo"), {}, "still here"});
  EXPECT_TRUE(after.response.received);
  EXPECT_EQ(after.response.body, "still here");
}

TEST_F(HttpServerTest, EnvironmentProxyIsNeverUsedForLoopback) {
  // Nothing listens on port 1: a request that went through this proxy would fail.
  g_setenv("http_proxy", "http://127.0.0.1:1/", TRUE);
  g_setenv("HTTP_PROXY", "http://127.0.0.1:1/", TRUE);
  g_setenv("no_proxy", "", TRUE);
  Outcome out;
  {
    SoupHttpClient client;
    out = roundTrip(client, {"GET", url("/echo")});
  }
  g_unsetenv("http_proxy");
  g_unsetenv("HTTP_PROXY");
  g_unsetenv("no_proxy");
  EXPECT_TRUE(out.response.received) << out.response.error;
  EXPECT_EQ(out.response.status, 200);
}

TEST_F(HttpServerTest, DestroyingTheClientSilencesEverythingInFlight) {
  int calls = 0;
  {
    SoupHttpClient client;
    HttpRequest slow{"GET", url("/slow")};
    slow.timeoutSeconds = 0.2;  // its timer must go with the client
    client.send(slow, [&](HttpResponse) { ++calls; });
    ASSERT_TRUE(spinUntil([&] { return slowEntered() == 1; }));
    client.send({"GET", "not a url"}, [&](HttpResponse) { ++calls; });   // failure not yet told
    client.send({"GET", url("/echo")}, [&](HttpResponse) { ++calls; });  // not even started
  }
  spinFor(0.5);
  EXPECT_EQ(calls, 0);
}

TEST_F(HttpServerTest, CompletionMayDestroyTheClientAndOthersStillComplete) {
  auto client = std::make_unique<SoupHttpClient>();
  int first = 0, second = 0;
  client->send({"GET", url("/echo")}, [&](HttpResponse r) {
    ++first;
    EXPECT_TRUE(r.received);
    client.reset();
  });
  client->send({"GET", url("/slow")}, [&](HttpResponse) { ++second; });
  ASSERT_TRUE(spinUntil([&] { return first == 1; }));
  spinFor(0.2);
  EXPECT_EQ(client, nullptr);
  EXPECT_EQ(second, 0);
}

// Accepts connections and closes them without a word.
class MuteServer {
 public:
  MuteServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int conn = ::accept(fd_, nullptr, nullptr);
        if (conn < 0) return;
        char buffer[4096];
        (void)::recv(conn, buffer, sizeof buffer, 0);  // let the request arrive first
        ::close(conn);
      }
    });
  }
  ~MuteServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

TEST(SoupHttpClient, FailuresAreReportedLaterAsNotReceived) {
  MuteServer mute;
  ASSERT_GT(mute.port(), 0);
  const std::string base = "http://127.0.0.1:";
  const std::vector<std::pair<std::string, HttpRequest>> cases = {
      {"closed without an answer", {"GET", base + std::to_string(mute.port()) + "/"}},
      {"closed after a body", {"POST", base + std::to_string(mute.port()) + "/", {}, "x"}},
      {"connection refused", {"GET", base + std::to_string(closedPort()) + "/"}},
      {"unparsable URL", {"GET", "not a url"}},
      {"URL without host", {"GET", "http:///path"}},
      {"empty URL", {"GET", ""}},
      {"not HTTP", {"GET", "ftp://127.0.0.1/file"}},
      {"header with a line break", {"GET", base + "1/", {{"X-Bad", "a\r\nX-Injected: 1"}}}},
      {"empty header name", {"GET", base + "1/", {{"", "v"}}}},
      {"method with a space", {"GE T", base + "1/"}},
  };
  SoupHttpClient client;
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    const Outcome out = roundTrip(client, request);
    EXPECT_EQ(out.calls, 1);
    EXPECT_FALSE(out.calledInsideSend);
    EXPECT_FALSE(out.response.received);
    EXPECT_FALSE(out.response.body.has_value());
    EXPECT_FALSE(out.response.error.empty());
  }
}

}  // namespace
}  // namespace orv
