#include "app/app_delegate.h"

#include <unistd.h>

#include <filesystem>

#include "engine/shop_monitor.h"
#include "guards/login_scanner.h"
#include "publish/publish_backend.h"
#include "service/endpoints.h"
#include "shops/tab_saver.h"
#include "tools/tool_backend.h"
#include "util/log.h"

namespace orv {

std::string resourceFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "resources";
  return (exe.parent_path() / "resources").string();
}

AppDelegate::AppDelegate(Platform platform, const LaunchArgs& args)
    : resDir(resourceFolder()),
      hidden(args.hiddenArg),
      platform_(std::move(platform)),
      link_(platform_.scheduler, platform_.http, args.startURL, args.dataArg, args.verArg) {}

AppDelegate::~AppDelegate() {
  for (auto id : timers) platform_.scheduler.cancel(id);
}

std::function<void()> AppDelegate::weakly(void (AppDelegate::*action)()) {
  return [self = weak_from_this(), action] {
    if (auto s = self.lock()) ((*s).*action)();
  };
}

void AppDelegate::applicationDidFinishLaunching() {
  platform_.desktop.onPowerOff([self = weak_from_this()] {
    if (auto s = self.lock()) s->reallyQuit = true;
  });
  // A GTK program has its launcher icon and menus as soon as it has a window: there is no
  // activation policy to set.
  awakeAct = platform_.desktop.inhibitIdleSleep(awakeReason);
  monitor = std::make_shared<ShopMonitor>(weak_from_this());
  if (platform_.attachMonitor) platform_.attachMonitor(*monitor);
  monitor->restoreCookies();
  buildMenu();
  window = platform_.makeMainWindow(*this);
  if (!hidden) window->present();
  showSplash("正在启动…", false);
  link_.setWaitHooks({
      .connected = [this](const Url& base) { window->loadService(base); },
      .timedOut = [this] {
        showSplash("后台没有按时启动。点「重试」，还不行就退出（Ctrl+Q）再打开。", true);
      },
  });
  waitForServer();
  setupStatusItem();
  setupNotifications();
  startTimers();
}

void AppDelegate::startTimers() {
  auto& s = platform_.scheduler;
  timers.push_back(s.every(25, weakly(&AppDelegate::heartbeat)));
  timers.push_back(s.every(10, weakly(&AppDelegate::refreshStatus)));
  timers.push_back(s.every(0.5, weakly(&AppDelegate::checkShowRequest)));
  s.after(10, [self = weak_from_this()] {
    if (auto d = self.lock()) d->pubBackend().startRunner();
  });
  s.after(15, weakly(&AppDelegate::sendCapabilities));
  s.after(2, weakly(&AppDelegate::refreshStatus));
  // The monitor and its helpers live as long as the delegate; holding them weakly keeps a
  // timer from reviving anything during shutdown.
  auto onMonitor = [m = std::weak_ptr<ShopMonitor>(monitor)](void (ShopMonitor::*op)()) {
    return [m, op] {
      if (auto mon = m.lock()) ((*mon).*op)();
    };
  };
  timers.push_back(s.every(30, [m = std::weak_ptr<ShopMonitor>(monitor)] {
    if (auto mon = m.lock()) mon->tick(false);
  }));
  timers.push_back(s.every(60, onMonitor(&ShopMonitor::saveCookies)));
  timers.push_back(s.every(60, onMonitor(&ShopMonitor::guardLogin)));
  timers.push_back(s.every(900, onMonitor(&ShopMonitor::keepAlive)));
  loginScanner = std::make_shared<LoginScanner>(monitor);
  tabSaver = std::make_shared<TabSaver>(monitor);
  timers.push_back(s.every(60, [t = std::weak_ptr<TabSaver>(tabSaver)] {
    if (auto saver = t.lock()) saver->run();
  }));
  auto scan = [l = std::weak_ptr<LoginScanner>(loginScanner)] {
    if (auto scanner = l.lock()) scanner->run();
  };
  timers.push_back(s.every(180, scan));
  s.after(40, scan);
}

void AppDelegate::sendCapabilities() {
  Json actions = Json::array();
  for (const char* a : uiActions) actions.push_back(a);
  // "version" is always sent empty: the service reads the launcher's version elsewhere.
  monitor->request(endpoints::caps, "POST",
                   Json{{"os", "mac"}, {"actions", std::move(actions)}, {"version", ""}});
}

void AppDelegate::checkShowRequest() {
  const std::string flag = showWindowFlagPath(link_.dataDir());
  if (::access(flag.c_str(), F_OK) != 0) return;
  ::unlink(flag.c_str());  // a file we cannot delete still shows the window
  showWindow();
}

void AppDelegate::showWindow() {
  if (window) window->present();
  if (!link_.connected()) waitForServer();
}

void AppDelegate::showSplash(const std::string& text, bool error) {
  if (window) window->showSplash(text, error);
}

void AppDelegate::refreshStatus() {
  link_.statusPoll(lastEvent, [self = weak_from_this()](Json status) {
    if (auto s = self.lock()) s->applyStatus(status);
  });
}


PublishBackend& AppDelegate::pubBackend() {
  if (!pubBackend_) pubBackend_ = std::make_shared<PublishBackend>(weak_from_this());
  return *pubBackend_;
}

ToolBackend& AppDelegate::svcBackend() {
  if (!svcBackend_)
    svcBackend_ = std::make_shared<ToolBackend>(weak_from_this(), "service", "客服后台",
                                                Rgb{5, 150, 105});
  return *svcBackend_;
}

ToolBackend& AppDelegate::lstBackend() {
  if (!lstBackend_)
    lstBackend_ = std::make_shared<ToolBackend>(weak_from_this(), "listing", "上货后台",
                                                Rgb{217, 119, 6});
  return *lstBackend_;
}

void requestThroughMonitor(const std::weak_ptr<AppDelegate>& app, std::string_view path,
                           std::string_view method, std::optional<Json> body, ReplyHandler done) {
  auto delegate = app.lock();
  if (!delegate || !delegate->monitor) {
    if (done) done(std::nullopt);
    return;
  }
  delegate->monitor->request(path, method, std::move(body), std::move(done));
}

}  // namespace orv
