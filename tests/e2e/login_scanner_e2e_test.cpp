// The login scanner in the real program: 40 s after start its first pass brings the service's
// shop tabs back to their home pages, one that fell onto its login page and one with no page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

// Opens the service tab "shop-b", then the Doudian tab, so that "shop-b" is not the tab the
// merchant looks at when the scanner comes by.
const char* kPage = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<script>
var orv = window.webkit.messageHandlers.orv;
window.addEventListener('load', function () {
  orv.postMessage({action: 'openTab', key: 'shop-b'});
  setTimeout(function () {
    orv.postMessage({action: 'doudianLogin', url: 'http://fxg.jinritemai.com/ffa/mshop/homepage/index'});
  }, 3000);
});
</script></body></html>)html";

const std::string homeA = "https://mms.pinduoduo.com/demo/backoffice.html?tab=a";
const std::string homeB = "https://mms.pinduoduo.com/home/";
const std::string loginB = "https://mms.pinduoduo.com/login?from=home";

Json serviceTab(const std::string& key, const std::string& name, const std::string& url, const std::string& store) {
  return {{"key", key}, {"name", name}, {"url", url}, {"store", store}};
}

const Json tabs = Json::array({serviceTab("shop-a", "拼多多A店", homeA, "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A5A01"),
                               serviceTab("shop-b", "拼多多B店", homeB, "7C3E3F4E-0D5B-4F5E-9A53-1D2C3B4A5B02")});
const Json labels = {{"shop-a", {{"names", "拼多多A店"}, {"plat", "pdd"}}},
                     {"shop-b", {{"names", "拼多多B店"}, {"plat", "pdd"}}}};

// The two service tabs as an earlier run left them in the preferences.
void writePreferences(const Harness& h) {
  const auto folder = std::filesystem::path(h.root()) / "config" / "orvane-shell";
  std::filesystem::create_directories(folder);
  Json extras = Json::array();
  for (Json tab : tabs) {
    tab["own"] = true;
    extras.push_back(tab);
  }
  std::ofstream(folder / "defaults.json") << Json{{"orvExtraTabs", extras}, {"orvTabLabels", labels}}.dump();
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path + "\n";
  return out;
}

Match get(const std::string& address) {
  return [address](const Received& r) { return r.method == "GET" && r.path == address; };
}

TEST(LoginScannerE2E, FirstPassBringsBackALoggedOutTabAndOneWithoutAPage) {
  Harness h;
  ServiceOptions o;
  o.scenario["replies"]["/"] = {{"body", kPage}, {"content_type", "text/html; charset=utf-8"}};
  o.scenario["replies"]["api/native/shoptabs"] = {
      {"json", {{"need_tabs", {"shop-b"}}, {"labels", labels}, {"tabs", tabs}}}};
  // "shop-b" has lost its login: its first visit ends on the login page; later ones find the
  // back office again.
  o.scenario["replies"][homeB] = {
      {"sequence", Json::array({{{"status", 302}, {"headers", {{"Location", loginB}}}},
                                {{"page", "demo/backoffice.html"}}})}};
  const std::string base = h.startService(o);
  writePreferences(h);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  ASSERT_TRUE(h.waitFor(get(loginB), seconds(40))) << "shop-b did not land on its login page\n"
                                                   << requestList(h) << h.shellLog();
  EXPECT_TRUE(h.waitFor(pathStarts("/api/native/shoptabs"), seconds(20))) << "the service's tab list was never asked for";

  // The scanner's first pass comes 40 s after start: shop-b is reloaded from its login page to
  // its home page, and shop-a, which no one opened, is brought back with its own.
  const auto homes = h.waitForCount(get(homeB), 2, seconds(70));
  EXPECT_EQ(homes.size(), 2u) << "the scanner did not reload the tab on its login page\n"
                              << requestList(h) << h.shellLog();
  EXPECT_TRUE(h.waitFor(get(homeA), seconds(10))) << "the scanner did not bring back the tab without a page\n"
                                                  << requestList(h) << h.shellLog();

  // Only those two: the Doudian back office is never the scanner's, and the next pass is
  // three minutes away.
  EXPECT_EQ(h.receivedMatching(get(homeB)).size(), 2u);
  EXPECT_EQ(h.receivedMatching(get(homeA)).size(), 1u);
}

}  // namespace
}  // namespace orv::e2e
