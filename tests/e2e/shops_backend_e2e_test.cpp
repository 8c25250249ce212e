// The shop backend window in the real program: the service page's bridge messages open shop
// tabs on the platforms' own host names, and their pages come through the stand-in's proxy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

const char* kPage = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
var orv = window.webkit.messageHandlers.orv;
window.addEventListener('load', function () {
  orv.postMessage({action: 'doudianLogin', url: 'http://fxg.jinritemai.com/ffa/mshop/homepage/index'});
  orv.postMessage({action: 'openTab', key: 'x1700000000000'});
  orv.postMessage({action: 'openView', url: 'http://fxg.jinritemai.com/ffa/morder/order/list'});
});
</script></body></html>)html";

constexpr const char* ownStore = "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A5001";

// A user tab with its own login, as an earlier run left it in the preferences.
void writePreferences(const Harness& h) {
  const auto folder = std::filesystem::path(h.root()) / "config" / "orvane-shell";
  std::filesystem::create_directories(folder);
  const Json prefs{{"orvExtraTabs", Json::array({{{"key", "x1700000000000"},
                                                  {"name", "拼多多二店"},
                                                  {"url", "http://mms.pinduoduo.com/home/"},
                                                  {"own", true},
                                                  {"store", ownStore}}})}};
  std::ofstream(folder / "defaults.json") << prefs.dump();
}

// What the stand-in received, one request a line, for failure messages.
std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path + "\n";
  return out;
}

Match get(const std::string& address) {
  return [address](const Received& r) { return r.method == "GET" && r.path == address; };
}

TEST(ShopsBackendE2E, BridgeMessagesOpenShopTabsWhosePagesComeThroughTheProxy) {
  Harness h;
  ServiceOptions o;
  o.scenario["replies"]["/"] = {{"body", kPage}, {"content_type", "text/html; charset=utf-8"}};
  const std::string base = h.startService(o);
  writePreferences(h);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  auto home = h.waitFor(get("http://fxg.jinritemai.com/ffa/mshop/homepage/index"), seconds(40));
  ASSERT_TRUE(home) << "doudianLogin did not load its page in the Doudian tab\n"
                    << requestList(h) << h.shellLog();
  // Shop tabs present themselves as the platforms expect.
  const std::string agent = home->header("User-Agent").value_or("");
  EXPECT_NE(agent.find("Version/17.0 Safari/605.1.15"), std::string::npos) << agent;

  EXPECT_TRUE(h.waitFor(get("http://mms.pinduoduo.com/home/"), seconds(20)))
      << "openTab did not open the user tab with its own login\n" << h.shellLog();
  EXPECT_TRUE(h.waitFor(get("http://fxg.jinritemai.com/ffa/morder/order/list"), seconds(20)))
      << "openView did not open the order page\n" << h.shellLog();

  // The window reports the user tabs to the service, the order view among them.
  auto reported = h.waitFor(
      [](const Received& r) {
        if (r.method != "POST" || r.path != "/api/native/tabs") return false;
        auto body = parseJson(r.body);
        const auto tabs = body ? objects(*body, "tabs") : std::vector<Json>{};
        return tabs.size() == 2 && text(tabs[0], "key") == "x1700000000000" && boolean(tabs[0], "own") == true &&
               text(tabs[1], "key") == "xview" && boolean(tabs[1], "own") == false;
      },
      seconds(20));
  EXPECT_TRUE(reported) << "no api/native/tabs report with both tabs";
  EXPECT_TRUE(h.waitForWindowName("智能Orvane后台 — 查看订单", seconds(10)))
      << "the backend window does not show the order view last opened";

  // Nothing was asked of any other host: the proxy refuses them, and no tab needed one.
  for (const auto& r : h.received())
    EXPECT_FALSE(r.method == "CONNECT") << "a tab went to " << r.path;
}

}  // namespace
}  // namespace orv::e2e
