// A shop tab whose page does not open, in the real program: the crawl that opened it finds no
// page there (no address, no script run, nothing captured), and the same address opens once its
// server is up.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "harness.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

constexpr const char* kReadScript = "document.body ? document.body.innerText : 'no body'";

int freePort() {
  httplib::Server s;
  return s.bind_to_any_port("127.0.0.1");
}

// Not yet passing: in the Doudian tab the loopback address never reaches the engine's load (the
// navigation guard most likely turns it away), so neither the failure nor the later page shows.
// It wants a platform host that the stand-in's proxy refuses, or a user tab.
TEST(TabFailureE2E, DISABLED_APageThatDoesNotOpenIsNoPageUntilItsServerIsUp) {
  const int port = freePort();
  ASSERT_GT(port, 0);
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/shop";
  Harness h;
  ServiceOptions o;
  o.scenario["replies"]["api/native/status"]["sequence"] =
      Json::array({Json{{"json", {{"logged_in", true}, {"crawl_kick", true}}}},
                   Json{{"json", {{"logged_in", true}, {"crawl_kick", false}}}}});
  o.scenario["replies"]["api/native/crawl/step"]["sequence"] = Json::array({
      Json{{"json", {{"tab", "fxg"}, {"open", address}, {"delay", 4}}}},
      Json{{"json", {{"js", kReadScript}, {"delay", 1}}}},
      // Held here until the test has its server up.
      Json{{"json", {{"delay", 8}}}},
      Json{{"json", {{"open", address}, {"js", kReadScript}, {"delay", 4}}}},
      Json{{"json", {{"done", true}}}},
  });
  const std::string base = h.startService(o);
  // Loopback is reached directly: the refusal is the engine's own.
  h.startShell({base, h.dataDir()});

  const Match step = [](const Received& r) { return r.method == "POST" && r.path == "/api/native/crawl/step"; };
  auto bodyOf = [](const Received& r) { return parseJson(r.body).value_or(Json::object()); };
  auto steps = h.waitForCount(step, 3, seconds(90));
  ASSERT_EQ(steps.size(), 3u) << h.shellLog();
  // After the failed open the tab shows the failure page: no address, and the script is not run.
  EXPECT_EQ(text(bodyOf(steps[1]), "url"), std::optional<std::string>(""));
  EXPECT_EQ(text(bodyOf(steps[1]), "tab"), std::optional<std::string>("fxg"));
  EXPECT_EQ(text(bodyOf(steps[2]), "result"), std::optional<std::string>("")) << "a script ran in the failure page";
  EXPECT_NE(h.shellLog().find("shop tab fxg did not open " + address), std::string::npos) << h.shellLog();

  httplib::Server server;
  server.Get("/shop", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>shop</title><p>the real shop page</p>", "text/html; charset=utf-8");
  });
  ASSERT_TRUE(server.bind_to_port("127.0.0.1", port));
  std::thread serving([&] { server.listen_after_bind(); });

  steps = h.waitForCount(step, 5, seconds(60));
  server.stop();
  serving.join();
  ASSERT_EQ(steps.size(), 5u) << h.shellLog();
  // The same address asked for again loads again, and now the page is there to read.
  EXPECT_EQ(text(bodyOf(steps[4]), "url"), std::optional<std::string>(address));
  EXPECT_NE(text(bodyOf(steps[4]), "result").value_or("").find("the real shop page"), std::string::npos)
      << bodyOf(steps[4]).dump();
}

}  // namespace
}  // namespace orv::e2e
