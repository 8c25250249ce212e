// A crawl in the real program: a status with "crawl_kick" starts it, and the stand-in drives three
// steps in the Doudian tab (open a back-office page through the proxy, run a reading script, done).
// Each step request carries what the one before produced.
#include <gtest/gtest.h>

#include "harness.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

constexpr const char* kPageUrl = "http://fxg.jinritemai.com/demo/fetch.html";
constexpr const char* kReadScript = "JSON.stringify({rows: document.querySelectorAll('#rows tr').length})";

Json crawlScenario() {
  Json s;
  s["replies"]["api/native/status"]["sequence"] =
      Json::array({Json{{"json", {{"logged_in", true}, {"crawl_kick", true}}}},
                   Json{{"json", {{"logged_in", true}, {"crawl_kick", false}}}}});
  s["replies"]["api/native/crawl/step"]["sequence"] = Json::array({
      Json{{"json", {{"tab", "fxg"}, {"open", kPageUrl}, {"delay", 4}}}},
      Json{{"json", {{"js", kReadScript}, {"delay", 2}}}},
      Json{{"json", {{"done", true}}}},
  });
  return s;
}

bool capturedOrders(const Json& step) {
  for (const auto& c : objects(step, "caps"))
    if (text(c, "url").value_or("").find("/demo/api/orders.json") != std::string::npos &&
        text(c, "body").value_or("").find("6921000000000001") != std::string::npos)
      return true;
  return false;
}

TEST(CrawlE2E, AStatusKickDrivesAThreeStepCrawl) {
  Harness h;
  ServiceOptions o;
  o.scenario = crawlScenario();
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  const Match step = [](const Received& r) { return r.method == "POST" && r.path == "/api/native/crawl/step"; };
  auto steps = h.waitForCount(step, 3, seconds(90));
  ASSERT_EQ(steps.size(), 3u) << h.shellLog();
  std::vector<Json> bodies;
  for (const auto& r : steps) {
    auto body = parseJson(r.body);
    ASSERT_TRUE(body && body->is_object()) << r.body;
    bodies.push_back(*body);
  }

  // The first request starts from nothing.
  EXPECT_EQ(bodies[0], (Json{{"caps", Json::array()}, {"result", ""}, {"v", 4}, {"url", ""}, {"tab", ""}}));
  // The second comes from the page the first reply opened, in the tab it named.
  EXPECT_EQ(text(bodies[1], "url"), std::optional<std::string>(kPageUrl));
  EXPECT_EQ(text(bodies[1], "tab"), std::optional<std::string>("fxg"));
  EXPECT_EQ(text(bodies[1], "result"), std::optional<std::string>(""));
  // The third carries the script's result; the page's own JSON arrived with one of them.
  EXPECT_EQ(text(bodies[2], "result"), std::optional<std::string>(R"({"rows":15})"));
  EXPECT_TRUE(capturedOrders(bodies[1]) || capturedOrders(bodies[2])) << bodies[1].dump() << bodies[2].dump();
  EXPECT_EQ(h.receivedMatching([](const Received& r) { return r.path == kPageUrl; }).size(), 1u)
      << "the page is loaded once";

  // "done" ends the crawl: no fourth step however long we wait for the next status kick.
  EXPECT_EQ(h.waitForCount(step, 4, seconds(12)).size(), 3u);
}

}  // namespace
}  // namespace orv::e2e
