// The tool back offices in the real program: the service page opens both windows with the
// service's rows, each shop's tool page works with the login of that shop's own tab, what the
// user does in the page reaches the service as recorder events and every page visited as an
// address, and a recorder that floods its page leaves the page working and the posts bounded.
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <thread>

#include "harness.h"

#include <X11/extensions/XTest.h>
#include "x11_windows.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

constexpr const char* kService = "智能Orvane · 客服后台";
constexpr const char* kListing = "智能Orvane · 上货后台";
constexpr const char* kConsole = "https://im.jinritemai.com/demo/tool/service.html";
constexpr const char* kListingPage = "https://fxg.jinritemai.com/demo/tool/listing.html";
constexpr const char* kStoreA = "5d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c41";
constexpr const char* kStoreB = "5d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c42";

Json shopTab(const std::string& key, const std::string& name, const std::string& store) {
  return {{"key", key},
          {"name", name},
          {"url", "https://fxg.jinritemai.com/demo/tool/login.html?shop=" + name},
          {"store", store}};
}

Json row(const std::string& tab, const std::string& shop, const std::string& shopTab, const std::string& page) {
  return {{"tab", tab},
          {"platform_name", "抖店"},
          {"shop", shop},
          {"shop_tab", shopTab},
          {"entries", Json::array({Json{{"url", page}, {"name", "工作台"}, {"how", "home"}}})}};
}

// The service page posts every bridge message that "e2e/cmd" lists and it has not posted yet
// (the list only grows), so the test can act through it while the shell runs.
Json commandPage() {
  const char* page = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
var orv = window.webkit.messageHandlers.orv, done = 0;
setInterval(function () {
  fetch('/e2e/cmd').then(function (r) { return r.json(); }).then(function (list) {
    for (; done < list.length; ++done) orv.postMessage(list[done]);
  }).catch(function () {});
}, 500);
</script></body></html>)html";
  return {{"body", page}, {"content_type", "text/html; charset=utf-8"}};
}

class Commands {
public:
  // The scenario with one more message for the page to post.
  Json add(Json message) {
    sent_.push_back(std::move(message));
    Json s;
    s["replies"]["/"] = commandPage();
    s["replies"]["e2e/cmd"] = {{"json", sent_}};
    return s;
  }

private:
  std::vector<Json> sent_;
};

Json openTool(const std::string& key, const std::string& cat, std::optional<std::string> url = std::nullopt) {
  Json m = {{"action", "openTool"}, {"key", key}, {"cat", cat}};
  if (url) m["url"] = *url;
  return m;
}

std::string decoded(const std::string& text) {
  char* d = g_uri_unescape_string(text.c_str(), nullptr);
  std::string out = d ? d : text;
  g_free(d);
  return out;
}

// A demo page's report that it loaded: which page, on which host, for which shop (by the login
// cookie the request carried; "" for none).
Match toolPage(const std::string& host, const std::string& page, const std::string& shop) {
  return [=](const Received& r) {
    const std::string path = decoded(r.path);
    return r.method == "GET" && path.starts_with("https://" + host + "/demo/report?") &&
           path.find("what=tool-page") != std::string::npos && path.find("page=" + page + "&") != std::string::npos &&
           path.find("shop=" + shop + "&") != std::string::npos;
  };
}

Match post(const std::string& path) {
  return [path](const Received& r) { return r.method == "POST" && r.path == path; };
}

Match step(const std::string& key, const std::string& url) {
  return [=](const Received& r) {
    auto body = parseObject(r.body);
    return post("/api/native/portal/step")(r) && body && text(*body, "key") == key && text(*body, "url") == url;
  };
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path.substr(0, 200) + "\n";
  return out;
}

bool waitUntil(const std::function<bool()>& done, seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return true;
}

// A click in the lower middle of the window named `name` (in its page, below the bars).
bool clickInPage(Display* d, const std::string& name) {
  Window w = windowNamed(d, name);
  XWindowAttributes wa;
  if (!w || !XGetWindowAttributes(d, w, &wa) || wa.map_state != IsViewable) return false;
  int x = 0, y = 0;
  Window child = 0;
  XTranslateCoordinates(d, w, DefaultRootWindow(d), wa.width / 2, wa.height * 3 / 4, &x, &y, &child);
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(d, 1, True, CurrentTime);
  XTestFakeButtonEvent(d, 1, False, CurrentTime);
  XSync(d, False);
  return true;
}

// The recorder posts the stand-in kept for `key`.
std::vector<Json> eventPosts(const Harness& h, const std::string& key) {
  std::vector<Json> out;
  for (const Json& e : standInControl(h, "portal").value("events", Json::array()))
    if (e.value("key", "") == key) out.push_back(e);
  return out;
}

TEST(ToolE2E, EachShopsToolPageWorksWithItsLoginAndReportsWhatTheUserDoes) {
  Harness h;
  ServiceOptions o;
  Commands page;
  page.add(Json{{"action", "openTab"}, {"key", "shop-a"}});
  o.scenario = page.add(Json{{"action", "openTab"}, {"key", "shop-b"}});
  o.scenario["shoptabs"] = {{"need_tabs", {"shop-a", "shop-b"}},
                            {"tabs", {shopTab("shop-a", "一店", kStoreA), shopTab("shop-b", "二店", kStoreB)}}};
  o.scenario["tooltabs"] = {
      {"service", {row("svc-a", "一店", "shop-a", kConsole), row("svc-b", "二店", "shop-b", kConsole)}},
      {"listing", {row("lst-a", "一店", "shop-a", kListingPage)}}};
  o.scenario["tool"] = {{"recorder", "demo"}};
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  // Each shop logs in in its own tab: a cookie in that tab's store.
  for (const char* shop : {"一店", "二店"})
    ASSERT_TRUE(h.waitFor(
        [shop](const Received& r) {
          const std::string path = decoded(r.path);
          return path.find("what=tool-login") != std::string::npos && path.find(shop) != std::string::npos;
        },
        seconds(60)))
        << "the shop tabs did not log in\n" << requestList(h) << h.shellLog();

  // The customer-service window opens on the first shop's console, with that shop's login.
  ASSERT_EQ(h.setScenario(page.add(openTool("svc-a", "service"))), "");
  ASSERT_TRUE(h.waitForWindowName(std::string(kService) + " — 抖店 · 一店", seconds(30)))
      << "no customer-service window\n" << requestList(h) << h.shellLog();
  ASSERT_TRUE(h.waitFor(toolPage("im.jinritemai.com", "service", "一店"), seconds(30)))
      << "the console did not load with the shop's login\n" << requestList(h);
  EXPECT_TRUE(h.waitFor(step("svc-a", kConsole), seconds(10))) << "the console's address was not reported";
  EXPECT_FALSE(h.receivedMatching([](const Received& r) { return r.path == "/api/native/tooltabs?cat=service"; }).empty());

  // A click in the page reaches the service as a recorder event of that shop's tab.
  Display* d = XOpenDisplay(h.display().c_str());
  ASSERT_TRUE(d);
  ignoreGoneWindows();
  std::vector<Json> posts;
  ASSERT_TRUE(waitUntil([&] {
    clickInPage(d, kService);
    posts = eventPosts(h, "svc-a");
    for (const Json& p : posts)
      for (const Json& t : p.value("types", Json::array()))
        if (t == "click") return true;
    return false;
  }, seconds(30))) << "no click reached the service\n" << standInControl(h, "portal").dump().substr(0, 2000);

  // A page reached through two redirects is reported where it landed.
  const std::string history = std::string(kConsole) + "?view=history";
  ASSERT_EQ(h.setScenario(page.add(openTool(
                "svc-a", "service", "https://im.jinritemai.com/demo/tool/hop?n=2&to=service.html%3Fview%3Dhistory"))),
            "");
  EXPECT_TRUE(h.waitFor(step("svc-a", history), seconds(30))) << requestList(h);

  // The second shop: a page of its own, with its own shop's login; the first keeps its page.
  ASSERT_EQ(h.setScenario(page.add(openTool("svc-b", "service"))), "");
  ASSERT_TRUE(h.waitForWindowName(std::string(kService) + " — 抖店 · 二店", seconds(30))) << h.shellLog();
  EXPECT_TRUE(h.waitFor(toolPage("im.jinritemai.com", "service", "二店"), seconds(30))) << requestList(h);
  EXPECT_TRUE(h.waitFor(step("svc-b", kConsole), seconds(10)));

  // The listing window, its recorder flooding the page: the page still goes where it is sent,
  // and the events reach the service in order, in bounded posts at the tick's pace.
  ASSERT_FALSE(standInControl(h, "tool", Json{{"recorder", "flood"}}).empty());
  const std::string done = "https://fxg.jinritemai.com/demo/tool/listing-done.html?title=t&price=1";
  ASSERT_EQ(h.setScenario(page.add(openTool("lst-a", "listing"))), "");
  ASSERT_TRUE(h.waitForWindowName(std::string(kListing) + " — 抖店 · 一店", seconds(30))) << h.shellLog();
  ASSERT_TRUE(h.waitFor(toolPage("fxg.jinritemai.com", "listing", "一店"), seconds(30))) << requestList(h);
  const auto flooding = Clock::now();
  std::this_thread::sleep_for(seconds(6));
  ASSERT_EQ(h.setScenario(page.add(openTool("lst-a", "listing", done))), "");
  EXPECT_TRUE(h.waitFor(toolPage("fxg.jinritemai.com", "listing-done", "一店"), seconds(30)))
      << "the flooded page did not go on\n" << requestList(h);
  EXPECT_TRUE(h.waitFor(step("lst-a", done), seconds(10)));
  posts = eventPosts(h, "lst-a");
  const double flooded = std::chrono::duration<double>(Clock::now() - flooding).count();
  ASSERT_GE(posts.size(), 2u) << standInControl(h, "portal").dump().substr(0, 2000);
  std::int64_t last = -1;
  for (const Json& p : posts) {
    EXPECT_LE(p.value("count", 0), 500) << p.dump();
    EXPECT_GT(p.value("first_seq", std::int64_t{0}), last) << p.dump();
    last = p.value("last_seq", last);
  }
  // One post per 2-second tick, never one per message (the recorder posts every 10 ms).
  EXPECT_LE(static_cast<double>(posts.size()), flooded / 2 + 2) << posts.size() << " posts in " << flooded << " s";
  XCloseDisplay(d);
}

}  // namespace
}  // namespace orv::e2e
