// The real program's status item, notifications and quitting, seen from a desktop: a
// StatusNotifierWatcher and a notification server on the shell's session bus, the stand-in
// service answering the status poll, and keys typed on the shell's display.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../fakes/fake_desktop_bus.h"
#include "harness.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;
using test::FakeDesktopServices;
using test::spinFor;
using test::spinUntil;

Json statusDoc(std::int64_t lastId, Json events) {
  return Json{{"logged_in", true},
              {"tenant", "演示小店"},
              {"unread", 7},
              {"orders_today", 3},
              {"gmv_today", 1234.5},
              {"next_shelf", {{"title", "夏季新品纯棉短袖T恤第二批"}, {"scheduled_at", "2026-06-18 20:00:00"}}},
              {"last_id", lastId},
              {"events", std::move(events)}};
}

// The first reply carries an event from before the start, which is never shown; every later
// one carries a new event.
Json statusScenario() {
  Json s;
  s["replies"]["api/native/status"]["sequence"] = Json::array(
      {Json{{"json", statusDoc(40, Json::array({{{"title", "旧事件"}, {"body", "不该出现"}}}))}},
       Json{{"json", statusDoc(41, Json::array({{{"title", "新订单 \"A\""},
                                                 {"body", "顾客下单 \\ 1 件"},
                                                 {"link", "#/orders"}}}))}}});
  return s;
}

std::vector<std::string> labels(const std::vector<FakeDesktopServices::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.type == "separator" ? "-" : r.label);
  return out;
}

// Types a key combination on `display` through the XTest extension, as a user would. The
// libraries are opened at run time: only their run-time parts are installed.
bool typeKeys(const std::string& display, const std::vector<const char*>& keys) {
  void* x11 = ::dlopen("libX11.so.6", RTLD_NOW);
  void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW);
  if (x11 == nullptr || xtst == nullptr) return false;
  auto open = reinterpret_cast<void* (*)(const char*)>(::dlsym(x11, "XOpenDisplay"));
  auto keysym = reinterpret_cast<unsigned long (*)(const char*)>(::dlsym(x11, "XStringToKeysym"));
  auto keycode = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(::dlsym(x11, "XKeysymToKeycode"));
  auto sync = reinterpret_cast<int (*)(void*, int)>(::dlsym(x11, "XSync"));
  auto close = reinterpret_cast<int (*)(void*)>(::dlsym(x11, "XCloseDisplay"));
  auto fake = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(
      ::dlsym(xtst, "XTestFakeKeyEvent"));
  if (!open || !keysym || !keycode || !sync || !close || !fake) return false;
  void* d = open(display.c_str());
  if (d == nullptr) return false;
  for (const char* k : keys) fake(d, keycode(d, keysym(k)), 1, 0);
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) fake(d, keycode(d, keysym(*k)), 0, 0);
  sync(d, 0);
  close(d);
  return true;
}

bool backgroundLogged(const Harness& h) {
  for (const auto& r : h.receivedMatching(pathStarts("api/native/log?msg="))) {
    gchar* text = g_uri_unescape_string(r.path.c_str(), nullptr);
    const bool found = text != nullptr && std::string(text).find("Orvane窗口已关闭") != std::string::npos;
    g_free(text);
    if (found) return true;
  }
  return false;
}

TEST(StatusItemE2E, ShowsFiguresNotifiesNewEventsSurvivesCtrlQAndQuitsFromItsMenu) {
  Harness h;
  ServiceOptions o;
  o.scenario = statusScenario();
  const std::string base = h.startService(o);
  // The desktop is there before the shell, as on a real session.
  FakeDesktopServices desktop(h.sessionBus().c_str(), true, true);
  const pid_t shell = h.startShell({base, h.dataDir()});

  ASSERT_TRUE(spinUntil([&] { return !desktop.itemService.empty(); }, 40))
      << "no status item registered\n" << h.shellLog();
  const std::string item = desktop.itemSender;
  const std::string menu = "/StatusNotifierItem/Menu";

  // The first status reply (2 s after start) sets the label and the figures.
  std::string label;
  ASSERT_TRUE(spinUntil([&] {
    label = desktop.property(item, "XAyatanaLabel");
    spinFor(0.2);
    return label == "' 7'";
  }, 30)) << label;
  // Hosts that show no label get the count in the tool tip and drawn on the icon.
  EXPECT_EQ(desktop.property(item, "ToolTip"), "('', [], '智能Orvane · 未读消息 7 条', '')");
  EXPECT_NE(desktop.property(item, "IconPixmap").find("0xff, 0xe5, 0x39, 0x35"), std::string::npos)
      << "no red badge on the icon";
  EXPECT_EQ(labels(desktop.layout(item, menu)),
            (std::vector<std::string>{"打开智能Orvane", "-", "演示小店", "未读消息 7 条",
                                      "今天成交 3 单 · ¥1234.50",
                                      "下一个定时上货：06-18 20:00  夏季新品纯棉短袖T恤第二批", "-",
                                      "打开智能Orvane", "重启（更新后用）", "完全退出（停止所有监控）"}));

  // The next poll (10 s after start) brings a new event: one notification, quotes and all.
  ASSERT_TRUE(spinUntil([&] { return !desktop.shown.empty(); }, 30)) << h.shellLog();
  EXPECT_EQ(desktop.shown[0].summary, "新订单 \"A\"");
  EXPECT_EQ(desktop.shown[0].body, "顾客下单 \\ 1 件");
  for (const auto& n : desktop.shown) EXPECT_NE(n.summary, "旧事件");

  // Ctrl+Q only sends the shell to the background.
  ASSERT_TRUE(typeKeys(h.display(), {"Control_L", "q"}));
  ASSERT_TRUE(spinUntil([&] { return backgroundLogged(h); }, 15)) << h.shellLog();
  spinFor(2);
  ASSERT_FALSE(h.exited(shell));

  // "完全退出（停止所有监控）" in the status menu ends the process.
  const auto rows = desktop.layout(item, menu);
  const auto quit = std::find_if(rows.begin(), rows.end(),
                                 [](const auto& r) { return r.label == "完全退出（停止所有监控）"; });
  ASSERT_NE(quit, rows.end());
  desktop.click(item, menu, quit->id);
  int status = -1;
  ASSERT_TRUE(spinUntil([&] { return h.exited(shell, &status); }, 20)) << h.shellLog();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(StatusItemE2E, TheSystemEndingTheProcessTakesTheFullQuit) {
  Harness h;
  ServiceOptions o;
  o.scenario = statusScenario();
  const std::string base = h.startService(o);
  const pid_t shell = h.startShell({base, h.dataDir()});
  ASSERT_TRUE(h.waitFor(pathStarts("api/native/status"), seconds(30))) << h.shellLog();

  ::kill(shell, SIGTERM);
  int status = -1;
  ASSERT_TRUE(spinUntil([&] { return h.exited(shell, &status); }, 15)) << h.shellLog();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended by the signal: " << status;
  EXPECT_FALSE(backgroundLogged(h));
}

}  // namespace
}  // namespace orv::e2e
