// Shop and ads-account switching in the real program against the stand-in's switching pages,
// under the platforms' https host names: the shop picker answered with the service's choice,
// the ads-account countdown stopped by the user's own click, and a Doudian session in the
// wrong shop switched back once. The pages report what was done on them (GET /demo/report).
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "harness.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "x11_windows.h"

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Fields = std::map<std::string, std::string>;

constexpr const char* kPicker = "https://fxg.jinritemai.com/switch/shops";
constexpr const char* kWrongShop = "https://fxg.jinritemai.com/switch/home";
constexpr const char* kAdsList = "https://qianchuan.jinritemai.com/switch/ads?big=1";
constexpr const char* kAdsKey = "ads-e2e";
constexpr const char* kBackendWindow = "智能Orvane后台";

std::string decoded(std::string s) {
  for (char& c : s)
    if (c == '+') c = ' ';
  gchar* out = g_uri_unescape_string(s.c_str(), nullptr);
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

std::optional<Fields> reportOf(const Received& r) {
  const auto at = r.path.find("/demo/report?");
  if (r.method != "GET" || at == std::string::npos || !r.path.starts_with("https://")) return std::nullopt;
  Fields fields;
  const std::string query = r.path.substr(at + std::string_view("/demo/report?").size());
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const auto eq = pair.find('=');
    if (eq != std::string::npos) fields[decoded(pair.substr(0, eq))] = decoded(pair.substr(eq + 1));
    start = end + 1;
  }
  return fields;
}

Match report(const std::string& what, const Fields& want = {}) {
  return [what, want](const Received& r) {
    const auto f = reportOf(r);
    if (!f || !f->count("what") || f->at("what") != what) return false;
    for (const auto& [k, v] : want)
      if (!f->count(k) || f->at(k) != v) return false;
    return true;
  };
}

std::string logged(const Received& r) {
  constexpr std::string_view prefix = "/api/native/log?msg=";
  if (!r.path.starts_with(prefix)) return "";
  gchar* out = g_uri_unescape_string(r.path.substr(prefix.size()).c_str(), nullptr);
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

Match logLine(const std::string& start) {
  return [start](const Received& r) { return logged(r).starts_with(start); };
}

Match posted(const std::string& path) {
  return [path](const Received& r) { return r.method == "POST" && r.path == path; };
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path + " " + r.body.substr(0, 200) + "\n";
  return out;
}

// The service UI opens `url` in tab `key` once it has loaded.
Json openingPage(const std::string& key, const std::string& url) {
  const std::string page = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><script>\n"
                           "window.addEventListener('load', function () {\n"
                           "  window.webkit.messageHandlers.orv.postMessage(" +
                           Json{{"action", "openTab"}, {"key", key}, {"url", url}}.dump() + ");\n});\n</script></body></html>";
  return {{"body", page}, {"content_type", "text/html; charset=utf-8"}};
}

void start(Harness& h, Json scenario) {
  ServiceOptions o;
  o.scenario = std::move(scenario);
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});
}

TEST(SwitchingE2E, TheShopPickerIsAnsweredWithTheServicesChoice) {
  Harness h;
  Json s;
  s["replies"]["/"] = openingPage("fxg", kPicker);
  s["replies"]["api/native/shoppick"] = Json{{"json", {{"name", "柚子专营店"}}}};
  start(h, s);

  const auto asked = h.waitFor(posted("/api/native/shoppick"), seconds(60));
  ASSERT_TRUE(asked) << requestList(h) << h.shellLog();
  EXPECT_EQ(parseJson(asked->body),
            (Json{{"key", "fxg"}, {"names", {"橙子旗舰店", "柚子专营店", "O'Brien \"小店\" \\ <b>"}}}))
      << "the picker's names, without its own words";
  const auto chosen = h.waitFor(report("shop-chosen"), seconds(20));
  ASSERT_TRUE(chosen) << requestList(h);
  EXPECT_EQ(reportOf(*chosen)->at("name"), "柚子专营店");
  EXPECT_EQ(reportOf(*chosen)->at("host"), "fxg.jinritemai.com");
  // The chosen shop's back office is no picker: nothing more is asked or clicked.
  std::this_thread::sleep_for(seconds(8));
  EXPECT_EQ(h.receivedMatching(posted("/api/native/shoppick")).size(), 1u) << requestList(h);
  EXPECT_EQ(h.receivedMatching(report("shop-chosen")).size(), 1u);
}

TEST(SwitchingE2E, TheAdsCountdownIsStoppedByTheUsersClickAndNothingIsChosen) {
  Harness h;
  // An ads tab as the service makes them, with a login of its own.
  const auto folder = fs::path(h.root()) / "config" / "orvane-shell";
  fs::create_directories(folder);
  const Json tab = {{"key", kAdsKey}, {"name", "千川户"}, {"url", kAdsList}, {"own", true},
                    {"store", "6F1D3C7E-2B1A-4C55-9A77-0A1B2C3D4E5F"}};
  std::ofstream(folder / "defaults.json") << Json{{"orvExtraTabs", Json::array({tab})}}.dump();
  Json s;
  s["replies"]["/"] = openingPage(kAdsKey, kAdsList);
  s["replies"]["api/native/adspick"] =
      Json{{"json", {{"id", "1234567002"}, {"name", "柚子千川户"}, {"url", "https://qianchuan.jinritemai.com/x"}}}};
  start(h, s);

  const auto asked = h.waitFor(posted("/api/native/adspick"), seconds(60));
  ASSERT_TRUE(asked) << requestList(h) << h.shellLog();
  const auto rows = parseJson(asked->body);
  ASSERT_TRUE(rows) << asked->body;
  EXPECT_EQ(text(*rows, "key"), std::optional<std::string>(kAdsKey));
  EXPECT_EQ((*rows)["rows"], (Json::array({{{"id", "1234567001"}, {"name", "橙子千川户"}},
                                           {{"id", "1234567002"}, {"name", "柚子千川户"}},
                                           {{"id", "1234567003"}, {"name", "O'Brien \"投放\" \\ <i>"}}})));
  ASSERT_TRUE(h.waitFor(posted("/api/native/adstouch"), seconds(10))) << requestList(h);

  // Within the three seconds the user enters the first account by hand: its button fills the tab.
  Display* display = XOpenDisplay(h.display().c_str());
  ASSERT_TRUE(display);
  const Window backend = windowNamed(display, kBackendWindow);
  ASSERT_NE(backend, 0u) << "no shop backend window is shown";
  XWindowAttributes a{};
  XGetWindowAttributes(display, backend, &a);
  int x = 0, y = 0;
  Window child = 0;
  XRaiseWindow(display, backend);
  XTranslateCoordinates(display, backend, DefaultRootWindow(display), a.width / 2, a.height * 2 / 3, &x, &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
  XCloseDisplay(display);

  const auto manual = h.waitFor(posted("/api/native/adsmanual"), seconds(10));
  ASSERT_TRUE(manual) << "the click was not taken for the user's own choice\n" << requestList(h);
  EXPECT_EQ(parseJson(manual->body), (Json{{"key", kAdsKey}, {"id", "1234567001"}}));
  EXPECT_TRUE(h.waitFor(report("ads-entered", {{"id", "1234567001"}}), seconds(10))) << requestList(h);
  std::this_thread::sleep_for(seconds(6));
  EXPECT_TRUE(h.receivedMatching(report("ads-entered", {{"id", "1234567002"}})).empty())
      << "the countdown went on and entered the service's account";
  EXPECT_TRUE(h.receivedMatching([](const Received& r) { return r.path == "https://qianchuan.jinritemai.com/x"; })
                  .empty());
}

TEST(SwitchingE2E, TheWrongShopIsSwitchedOnce) {
  Harness h;
  Json s;
  s["replies"]["/"] = openingPage("fxg", kWrongShop);
  // Every status starts a crawl when none runs; each crawl ends naming the shop that should be active.
  s["replies"]["api/native/status"] = Json{{"json", {{"logged_in", true}, {"crawl_kick", true}}}};
  s["replies"]["api/native/crawl/step"]["sequence"] =
      Json::array({Json{{"json", {{"delay", 8}}}}, Json{{"json", {{"done", true}, {"switch_shop", "柚子专营店"}}}}});
  s["replies"]["api/native/shoppick"] = Json{{"json", {{"name", "柚子专营店"}}}};
  start(h, s);

  ASSERT_TRUE(h.waitFor(logLine("抖店登错店自动切回：开始切回「柚子专营店」"), seconds(90))) << requestList(h) << h.shellLog();
  const auto menu = h.waitFor(report("switch-menu"), seconds(20));
  ASSERT_TRUE(menu) << "the shop menu's entry was not clicked\n" << requestList(h);
  EXPECT_EQ(reportOf(*menu)->at("from"), "橙子旗舰店");
  const auto chosen = h.waitFor(report("shop-chosen"), seconds(30));
  ASSERT_TRUE(chosen) << requestList(h);
  EXPECT_EQ(reportOf(*chosen)->at("name"), "柚子专营店");

  const auto refused = h.waitFor(logLine("抖店登错店自动切回：30 分钟内已经切过一次"), seconds(60));
  ASSERT_TRUE(refused) << requestList(h);
  EXPECT_EQ(logged(*refused),
            "抖店登错店自动切回：30 分钟内已经切过一次，这次不切，请你在抖店右上角「切换组织/店铺」切回「柚子专营店」");
  const auto checked = h.waitFor(logLine("抖店登错店自动切回：切完 30 秒后页面顶部店铺ID = "), seconds(60));
  ASSERT_TRUE(checked) << requestList(h);
  EXPECT_EQ(logged(*checked),
            "抖店登错店自动切回：切完 30 秒后页面顶部店铺ID = 1000002（下一轮读单由认店守门再核对，不对照样不写库）");
  EXPECT_EQ(h.receivedMatching(report("switch-menu")).size(), 1u) << "switched once";
  EXPECT_EQ(h.receivedMatching(logLine("抖店登错店自动切回：开始切回")).size(), 1u);
}

}  // namespace
}  // namespace orv::e2e
