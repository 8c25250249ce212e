// The real program against the stand-in service: what the service receives after start-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "harness.h"
#include "util/text.h"
#include "x11_windows.h"

namespace orv::e2e {
namespace {

using std::chrono::seconds;

auto path(const std::string& prefix) {
  return [prefix](const Received& r) { return r.path.rfind(prefix, 0) == 0; };
}

TEST(StartupE2E, ReachesTheServiceAndKeepsItsHeartbeat) {
  Harness h;
  const std::string base = h.startService("e2e-1");
  const pid_t shell = h.startShell({base, h.dataDir(), "e2e-1"});

  auto about = h.waitFor(path("/api/about"), seconds(30));
  ASSERT_TRUE(about) << "the wait for the service never asked";
  EXPECT_EQ(about->header("X-Launcher"), "1");
  EXPECT_EQ(about->header("X-Instance-Key"), std::nullopt);

  auto ui = h.waitFor([](const Received& r) { return r.method == "GET" && r.path == "/"; },
                      seconds(30));
  EXPECT_TRUE(ui) << "the service UI was not loaded after the service answered";

  auto status = h.waitFor(path("/api/native/status?since=0"), seconds(30));
  ASSERT_TRUE(status);
  const std::string key = trimmed(readUtf8File(h.dataDir() + "/.instance").value_or(""));
  ASSERT_FALSE(key.empty());
  EXPECT_EQ(status->header("X-Instance-Key"), key);

  auto caps = h.waitFor(path("/api/native/caps"), seconds(40));
  ASSERT_TRUE(caps) << "no capabilities report";
  EXPECT_EQ(caps->method, "POST");
  EXPECT_EQ(caps->header("Content-Type"), "application/json");
  EXPECT_EQ(caps->header("X-Launcher"), "1");
  EXPECT_EQ(caps->header("X-Instance-Key"), key);
  EXPECT_EQ(parseJson(caps->body), Json::parse(R"({"os":"mac","version":"","actions":["quit",
    "retry","title","doudianLogin","monitorTick","crawl","openView","openTab","openPublish",
    "openPubAccount","openTool"]})"));

  auto ping = h.waitFor(path("/api/ping"), seconds(40));
  ASSERT_TRUE(ping) << "no heartbeat";
  EXPECT_EQ(ping->header("X-Launcher"), std::nullopt);
  EXPECT_EQ(ping->header("X-Instance-Key"), std::nullopt);
  EXPECT_EQ(ping->header("Content-Type"), std::nullopt);

  EXPECT_FALSE(h.exited(shell)) << "the shell ended on its own";
}

TEST(StartupE2E, SecondCopyHandsOverAndExits) {
  Harness h;
  const std::string base = h.startService("");
  const pid_t first = h.startShell({base, h.dataDir(), "", "--hidden"});
  ASSERT_TRUE(h.waitFor(path("/api/about"), seconds(30)));

  // Held still, the running copy cannot take the flag away before we have seen it.
  ASSERT_EQ(::kill(first, SIGSTOP), 0);
  // In the first one's process namespace, where it can see the running copy.
  const pid_t second = h.startShell({base, h.dataDir()}, ShellOptions{.besideShell = first});
  int status = -1;
  for (int i = 0; i < 100 && !h.exited(second, &status); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto flag = std::filesystem::path(h.dataDir()) / ".show-window";
  EXPECT_TRUE(std::filesystem::exists(flag)) << "the second copy left no flag";
  ASSERT_EQ(::kill(first, SIGCONT), 0);

  // The running copy takes the flag away at its next half-second check.
  bool gone = false;
  for (int i = 0; i < 50 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gone = !std::filesystem::exists(flag);
  }
  EXPECT_TRUE(gone);
  EXPECT_FALSE(h.exited(first));
}

// Whether a top-level window named exactly `name` is on screen.
bool shown(Display* display, const std::string& name) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, root, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    found = windowName(display, children[i]) == name && XGetWindowAttributes(display, children[i], &a) &&
            a.map_state == IsViewable;
  }
  if (children) XFree(children);
  return found;
}

// Started from the desktop's entry: no arguments at all, so no data folder to leave a flag in,
// while a copy runs in the background without one either.
TEST(StartupE2E, AStartWithoutArgumentsShowsTheRunningCopysWindow) {
  Harness h;
  const std::string base = h.startService("");
  const pid_t first = h.startShell({base, "", "", "--hidden"});
  ASSERT_TRUE(h.waitFor(path("/api/about"), seconds(30)));
  Display* display = XOpenDisplay(h.display().c_str());
  ASSERT_NE(display, nullptr);
  ignoreGoneWindows();
  EXPECT_FALSE(shown(display, "智能Orvane")) << "started hidden";

  const pid_t second = h.startShell({}, ShellOptions{.besideShell = first});
  int status = -1;
  for (int i = 0; i < 100 && !h.exited(second, &status); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(h.shellLog().find("智能Orvane已在运行（进程 "), std::string::npos) << h.shellLog();
  EXPECT_NE(h.shellLog().find("），已请它显示窗口\n"), std::string::npos) << h.shellLog();

  bool visible = false;
  for (int i = 0; i < 100 && !visible; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    visible = shown(display, "智能Orvane");
  }
  EXPECT_TRUE(visible) << "the running copy's window did not come up";
  EXPECT_FALSE(h.exited(first));
  XCloseDisplay(display);
}

}  // namespace
}  // namespace orv::e2e
