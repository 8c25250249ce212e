// What a shop tab does with the things back-office pages ask for, in the real program through the
// stand-in's demo pages: exports, sized login popups, new-window links (same site, and from the
// Doudian back office to Qianchuan), links to outside applications, upload boxes and the Feige
// desk. The pages tell the stand-in what happened to them (GET /demo/report?what=…), so the
// request log shows the page's side; the user's clicks go through the X server's test extension,
// since a click made by a script is no user gesture to the engine.
#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "harness.h"
#include "util/text.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "x11_windows.h"

namespace orv::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;
using Fields = std::map<std::string, std::string>;

constexpr const char* kEvents = "http://fxg.jinritemai.com/demo/events.html";
constexpr const char* kBackendWindow = "智能Orvane后台";
constexpr const char* kPopupWindow = "弹出窗口 · fxg.jinritemai.com";

std::string decoded(std::string s, bool plusIsSpace) {
  if (plusIsSpace)
    for (char& c : s)
      if (c == '+') c = ' ';
  gchar* out = g_uri_unescape_string(s.c_str(), nullptr);
  std::string text = out ? out : "";
  g_free(out);
  return text;
}

// A demo page's report, its query read into fields; none for any other request.
std::optional<Fields> reportOf(const Received& r) {
  const auto at = r.path.find("/demo/report?");
  if (r.method != "GET" || at == std::string::npos || !r.path.starts_with("http")) return std::nullopt;
  Fields fields;
  std::string query = r.path.substr(at + std::string_view("/demo/report?").size());
  for (std::size_t start = 0; start <= query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const auto eq = pair.find('=');
    if (eq != std::string::npos) fields[decoded(pair.substr(0, eq), true)] = decoded(pair.substr(eq + 1), true);
    start = end + 1;
  }
  return fields;
}

// Reports of one kind whose fields include all of `want`.
Match report(const std::string& what, const Fields& want = {}) {
  return [what, want](const Received& r) {
    const auto f = reportOf(r);
    if (!f || f->count("what") == 0 || f->at("what") != what) return false;
    for (const auto& [k, v] : want)
      if (!f->count(k) || f->at(k) != v) return false;
    return true;
  };
}

// Log messages sent to the service, decoded.
std::string logged(const Received& r) {
  constexpr std::string_view prefix = "/api/native/log?msg=";
  return r.path.starts_with(prefix) ? decoded(r.path.substr(prefix.size()), false) : "";
}

Match logLine(const std::string& start) {
  return [start](const Received& r) { return logged(r).starts_with(start); };
}

Match get(const std::string& path) {
  return [path](const Received& r) { return r.method == "GET" && r.path == path; };
}

std::string requestList(const Harness& h) {
  std::string out;
  for (const auto& r : h.received()) out += r.method + " " + r.path + "\n";
  return out;
}

// Starts the stand-in (with `native` as its native control when given) and the shell, which
// opens `url`; answers the page's "ready" report once it came.
std::optional<Fields> openInShell(Harness& h, const std::string& url, const Json& native = Json()) {
  ServiceOptions o;
  o.scenario["replies"]["/"] = doudianLoginPage(url);
  if (!native.is_null()) o.scenario["native"] = native;
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});
  auto ready = h.waitFor(report("ready"), seconds(60));
  if (!ready) return std::nullopt;
  // Let the window finish drawing before anybody clicks into it.
  std::this_thread::sleep_for(seconds(1));
  return reportOf(*ready);
}

// ---- the X server's view ----------------------------------------------------

struct XWindow {
  Window id = 0;
  std::string name;
  int width = 0, height = 0;
};

class Screen {
public:
  explicit Screen(const std::string& display) : display_(XOpenDisplay(display.c_str())) { ignoreGoneWindows(); }
  ~Screen() {
    if (display_) XCloseDisplay(display_);
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;
  explicit operator bool() const { return display_ != nullptr; }

  // The top-level windows that are shown, topmost last.
  std::vector<XWindow> shown() const {
    std::vector<XWindow> out;
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return out;
    for (unsigned int i = 0; i < count; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      out.push_back(XWindow{children[i], windowName(display_, children[i]), a.width, a.height});
    }
    if (children) XFree(children);
    return out;
  }

  std::optional<XWindow> named(const std::string& prefix) const {
    const auto all = shown();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
      if (it->name.starts_with(prefix)) return *it;
    return std::nullopt;
  }

  // Waits until a shown window's name begins with `prefix` (or, when `gone`, until none does).
  std::optional<XWindow> waitNamed(const std::string& prefix, seconds timeout, bool gone = false) const {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      auto w = named(prefix);
      if (gone ? !w : w.has_value()) return gone ? std::optional<XWindow>(XWindow{}) : w;
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // The names of the shown windows that have one, as a set to compare before and after.
  std::multiset<std::string> names() const {
    std::multiset<std::string> out;
    for (const auto& w : shown())
      if (!w.name.empty()) out.insert(w.name);
    return out;
  }

  // Clicks the middle of a window, as a user would.
  bool clickInto(const XWindow& w) {
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) return false;
    XRaiseWindow(display_, w.id);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, w.id, DefaultRootWindow(display_), w.width / 2, w.height / 2, &x, &y, &child);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
    return true;
  }

private:
  Display* display_;
};

// Clicks the middle of the shop backend window, where the page's one control fills the tab.
void clickTheTab(Screen& screen) {
  auto backend = screen.named(kBackendWindow);
  ASSERT_TRUE(backend) << "no shop backend window is shown";
  ASSERT_TRUE(screen.clickInto(*backend));
}

// ---- one test per thing a page asks for ------------------------------------

TEST(WebEventsE2E, AnExportLandsInTheDataFolderUnderAFreeNameAndIsAnnounced) {
  Harness h;
  const fs::path exports = fs::path(h.dataDir()) / "导出";
  fs::create_directories(exports);
  std::ofstream(exports / "订单导出.csv") << "an earlier export";
  ASSERT_TRUE(openInShell(h, std::string(kEvents) + "?only=export&auto=1")) << requestList(h) << h.shellLog();

  ASSERT_TRUE(h.waitFor(get("http://fxg.jinritemai.com/demo/export.csv"), seconds(20))) << requestList(h);
  const auto announced = h.waitFor(logLine("导出文件已下载："), seconds(30));
  ASSERT_TRUE(announced) << "no log line for the export\n" << requestList(h) << h.shellLog();
  EXPECT_EQ(logged(*announced), "导出文件已下载：订单导出 (2).csv（数据文件夹 / 导出）");

  const auto saved = readUtf8File((exports / "订单导出 (2).csv").string());
  ASSERT_TRUE(saved) << "the export is not in the data folder's 导出 under a free name";
  EXPECT_TRUE(saved->starts_with("订单编号,")) << *saved;
  EXPECT_EQ(readUtf8File((exports / "订单导出.csv").string()), "an earlier export") << "an earlier file was overwritten";
}

TEST(WebEventsE2E, ASizedLoginPopupGetsItsOwnWindowOfThatSizeAndClosesItselfAfterPostingToItsOpener) {
  Harness h;
  ASSERT_TRUE(openInShell(h, std::string(kEvents) + "?only=popup")) << requestList(h) << h.shellLog();
  Screen screen(h.display());
  ASSERT_TRUE(screen);
  clickTheTab(screen);

  const auto popup = screen.waitNamed(kPopupWindow, seconds(15));
  ASSERT_TRUE(popup) << "no popup window came up\n" << requestList(h) << h.shellLog();
  EXPECT_EQ(popup->width, 420);
  // The page gets 420 × 640; a title bar drawn by the window itself may add to the height.
  EXPECT_GE(popup->height, 640);
  EXPECT_LE(popup->height, 640 + 80);
  EXPECT_TRUE(h.waitFor(report("popup", {{"w", "420"}, {"h", "640"}, {"opener", "1"}}), seconds(10)))
      << "the popup's page did not see a 420 × 640 window with its opener\n" << requestList(h);
  EXPECT_TRUE(h.waitFor(logLine("弹出窗口：fxg.jinritemai.com 要开一个 420×640 的小窗口——已另开独立窗口（右上角 × 可关），不再挤进原界面"),
                        seconds(10)))
      << requestList(h);

  EXPECT_TRUE(h.waitFor(report("popup-message", {{"ok", "true"}}), seconds(15)))
      << "the opener did not receive the popup's message\n" << requestList(h);
  EXPECT_TRUE(screen.waitNamed(kPopupWindow, seconds(10), /*gone=*/true)) << "the popup closed itself, its window stayed";
  EXPECT_TRUE(screen.named(kBackendWindow)) << "the opener's window went with it";
}

TEST(WebEventsE2E, ANewWindowLinkToTheSameSiteOpensInPlace) {
  Harness h;
  const auto ready = openInShell(h, std::string(kEvents) + "?only=same-site");
  ASSERT_TRUE(ready) << requestList(h) << h.shellLog();
  Screen screen(h.display());
  ASSERT_TRUE(screen);
  const auto before = screen.names();
  clickTheTab(screen);

  const auto landed = h.waitFor(report("landed", {{"name", "same-site"}}), seconds(20));
  ASSERT_TRUE(landed) << "the link's page never loaded\n" << requestList(h) << h.shellLog();
  const Fields f = *reportOf(*landed);
  EXPECT_EQ(f.at("host"), "fxg.jinritemai.com");
  EXPECT_EQ(f.at("opener"), "0") << "it opened as a new window";
  EXPECT_EQ(f.at("w"), ready->at("w")) << "it is not in the tab's own view";
  EXPECT_EQ(f.at("h"), ready->at("h"));
  EXPECT_EQ(screen.names(), before) << "a window came or went";
}

TEST(WebEventsE2E, ANewWindowLinkFromTheDoudianBackOfficeToQianchuanStaysInTheTab) {
  Harness h;
  const auto ready = openInShell(h, std::string(kEvents) + "?only=qianchuan");
  ASSERT_TRUE(ready) << requestList(h) << h.shellLog();
  Screen screen(h.display());
  ASSERT_TRUE(screen);
  const auto before = screen.names();
  clickTheTab(screen);

  // Shown in the Doudian tab: on its store, which holds the cookie the Doudian page set.
  const auto page = h.waitFor(get("http://qianchuan.jinritemai.com/demo/events.html?landed=qianchuan"), seconds(20));
  ASSERT_TRUE(page) << "the Qianchuan page never loaded\n" << requestList(h) << h.shellLog();
  EXPECT_NE(page->header("Cookie").value_or("").find("demo_tab=fxg.jinritemai.com"), std::string::npos)
      << "the Qianchuan page was loaded outside the Doudian tab: " << page->header("Cookie").value_or("(no cookies)");
  const auto landed = h.waitFor(report("landed", {{"name", "qianchuan"}}), seconds(10));
  ASSERT_TRUE(landed) << requestList(h);
  EXPECT_EQ(reportOf(*landed)->at("opener"), "0") << "it opened as a new window";
  EXPECT_EQ(reportOf(*landed)->at("w"), ready->at("w"));

  EXPECT_TRUE(h.waitFor(get("/api/native/focus?key=qianchuan"), seconds(10))) << "no focus report";
  EXPECT_TRUE(h.waitFor(logLine("导航守卫：你在抖店界面（fxg）里点了千川"), seconds(10))) << requestList(h);
  EXPECT_EQ(screen.names(), before) << "a window came or went";
}

TEST(WebEventsE2E, ALinkToAnOutsideApplicationIsSilentlyBlocked) {
  Harness h;
  ASSERT_TRUE(openInShell(h, std::string(kEvents) + "?only=app")) << requestList(h) << h.shellLog();
  Screen screen(h.display());
  ASSERT_TRUE(screen);
  const auto before = screen.names();
  clickTheTab(screen);

  EXPECT_TRUE(h.waitFor(logLine("导航守卫：页面 fxg.jinritemai.com/demo/events.html 想唤起「snssdk1128://」客户端，"
                                "已静默拦下（不再弹系统窗口）"),
                        seconds(15)))
      << requestList(h) << h.shellLog();
  EXPECT_TRUE(h.waitFor(report("still-here", {{"after", "app"}}), seconds(10))) << "the page went away";
  EXPECT_EQ(screen.names(), before) << "a window (a dialog asking to open another program?) came or went";
}

TEST(WebEventsE2E, AnUploadBoxReceivesTheFirstPreparedFileThatExistsWithoutAChooser) {
  Harness h;
  const fs::path folder = fs::path(h.root()) / "prepared";
  fs::create_directories(folder);
  const std::vector<std::pair<std::string, std::size_t>> images = {{"1.png", 100}, {"2.png", 200}, {"3.png", 300}};
  Json files = Json::array({(folder / "gone.png").string()});  // prepared, then deleted
  for (const auto& [name, size] : images) {
    std::ofstream(folder / name) << std::string(size, 'x');
    files.push_back((folder / name).string());
  }
  ASSERT_TRUE(openInShell(h, std::string(kEvents) + "?only=upload", Json{{"upload_files", {{"fxg", files}}}}))
      << requestList(h) << h.shellLog();
  Screen screen(h.display());
  ASSERT_TRUE(screen);
  const auto before = screen.names();
  clickTheTab(screen);

  EXPECT_TRUE(h.waitFor(get("/api/native/upload-files?tab=fxg"), seconds(15)))
      << "the shell did not ask for prepared files\n" << requestList(h) << h.shellLog();
  const auto chosen = h.waitFor(report("upload"), seconds(15));
  ASSERT_TRUE(chosen) << "the upload box received nothing\n" << requestList(h) << h.shellLog();
  const Fields f = *reportOf(*chosen);
  EXPECT_EQ(f.at("count"), "1") << "the box takes one file";
  EXPECT_EQ(f.at("name"), "1.png");
  EXPECT_EQ(f.at("size"), "100");
  EXPECT_TRUE(h.waitFor(logLine("网页上货：界面 fxg 上传框里放进 3 个商品图片"), seconds(10))) << requestList(h);
  EXPECT_EQ(screen.names(), before) << "a file chooser was shown";
}

TEST(WebEventsE2E, TheFeigeDeskIsSwitchedOfflineAfterItLoads) {
  Harness h;
  ServiceOptions o;
  o.scenario["replies"]["/"] = doudianLoginPage("http://im.jinritemai.com/pc_seller_v2/main/workspace");
  const std::string base = h.startService(o);
  h.startShell({base, h.dataDir()}, ShellOptions{.proxy = true});

  const Match desk = [](const Received& r) { return report("feige")(r) && reportOf(r)->at("host") == "im.jinritemai.com"; };
  auto online = h.waitFor([&](const Received& r) { return desk(r) && reportOf(r)->at("status") == "online"; }, seconds(60));
  ASSERT_TRUE(online) << "the Feige desk never loaded\n" << requestList(h) << h.shellLog();
  EXPECT_TRUE(h.waitFor(get("/api/native/js/offline"), seconds(15))) << "the shell did not ask for the offline script";
  EXPECT_TRUE(h.waitFor([&](const Received& r) { return desk(r) && reportOf(r)->at("status") == "offline"; },
                        seconds(15)))
      << "the desk is still online\n" << requestList(h) << h.shellLog();
}

}  // namespace
}  // namespace orv::e2e
