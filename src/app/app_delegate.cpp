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
namespace {

// The periodic work, in seconds.
namespace every {
constexpr double heartbeat = 25;
constexpr double statusPoll = 10;
constexpr double showRequest = 0.5;  // a second start's request to show the window
constexpr double monitorTick = 30;
constexpr double saveCookies = 60;
constexpr double guardLogin = 60;
constexpr double keepAlive = 900;
constexpr double tabSaver = 60;
constexpr double loginScan = 180;
}  // namespace every

// One-off work after start-up, in seconds.
namespace after {
constexpr double firstStatus = 2;
constexpr double publishRunner = 10;
constexpr double capabilities = 15;
constexpr double firstLoginScan = 40;
}  // namespace after

}  // namespace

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
      launch_(args),
      link_(platform_.scheduler, platform_.http, args.startURL, args.dataArg, args.verArg) {
  link_.setPortWatcher(platform_.portWatcher);
}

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
  monitor = std::make_shared<ShopMonitor>();
  attachMonitor(platform_.shopPlatform ? platform_.shopPlatform() : ShopPlatform{});
  monitor->restoreCookies();
  buildMenu();
  window = platform_.makeMainWindow(*this);
  if (!hidden) window->present();
  showSplash("正在启动…", false);
  link_.setWaitHooks({
      .connected = [this](const Url& base) {
        window->loadService(base);
        // The status item said the service was gone: its figures come back now, not at the
        // next round of the status poll.
        if (statusUnreachable) refreshStatus();
      },
      .timedOut = [this] {
        showSplash("后台没有按时启动。点「重试」，还不行就退出（Ctrl+Alt+Q）再打开。", true);
      },
      .lost = [this](bool connectionLost) {
        showServiceUnreachable();
        if (connectionLost) showSplash("正在连接后台…", false);
      },
  });
  waitForServer();
  setupStatusItem();
  setupNotifications();
  startTimers();
}

std::weak_ptr<ServiceLink> AppDelegate::sharedLink() {
  return std::shared_ptr<ServiceLink>(shared_from_this(), &link_);
}

void AppDelegate::attachMonitor(ShopPlatform platform) {
  if (!monitor) return;
  platform.link = sharedLink();
  platform.statusChanged = weakly(&AppDelegate::refreshStatus);
  platform.showPublishAccount = [self = weak_from_this()](const std::string& key) {
    if (auto s = self.lock()) s->pubBackend().show(key);
  };
  platform.adoptExport = [self = weak_from_this()](const std::shared_ptr<Download>& download) {
    if (auto s = self.lock()) s->adoptExport(download);
  };
  monitor->attach(std::move(platform));
}

void AppDelegate::startTimers() {
  auto& s = platform_.scheduler;
  timers.push_back(s.every(every::heartbeat, weakly(&AppDelegate::heartbeat)));
  timers.push_back(s.every(every::statusPoll, weakly(&AppDelegate::refreshStatus)));
  timers.push_back(s.every(every::showRequest, weakly(&AppDelegate::checkShowRequest)));
  s.after(after::publishRunner, [self = weak_from_this()] {
    if (auto d = self.lock()) d->pubBackend().startRunner();
  });
  s.after(after::capabilities, weakly(&AppDelegate::sendCapabilities));
  s.after(after::firstStatus, weakly(&AppDelegate::refreshStatus));
  // The monitor and its helpers live as long as the delegate; holding them weakly keeps a
  // timer from reviving anything during shutdown.
  auto onMonitor = [m = std::weak_ptr<ShopMonitor>(monitor)](void (ShopMonitor::*op)()) {
    return [m, op] {
      if (auto mon = m.lock()) ((*mon).*op)();
    };
  };
  timers.push_back(s.every(every::monitorTick, [m = std::weak_ptr<ShopMonitor>(monitor)] {
    if (auto mon = m.lock()) mon->tick(false);
  }));
  timers.push_back(s.every(every::saveCookies, onMonitor(&ShopMonitor::saveCookies)));
  timers.push_back(s.every(every::guardLogin, onMonitor(&ShopMonitor::guardLogin)));
  timers.push_back(s.every(every::keepAlive, onMonitor(&ShopMonitor::keepAlive)));
  loginScanner = std::make_shared<LoginScanner>(monitor);
  tabSaver = std::make_shared<TabSaver>(monitor);
  timers.push_back(s.every(every::tabSaver, [t = std::weak_ptr<TabSaver>(tabSaver)] {
    if (auto saver = t.lock()) saver->run();
  }));
  auto scan = [l = std::weak_ptr<LoginScanner>(loginScanner)] {
    if (auto scanner = l.lock()) scanner->run();
  };
  timers.push_back(s.every(every::loginScan, scan));
  s.after(after::firstLoginScan, scan);
}

void AppDelegate::sendCapabilities() {
  Json actions = Json::array();
  for (const char* a : uiActions) actions.push_back(a);
  // "version" is always sent empty: the service reads the launcher's version elsewhere.
  link_.request(endpoints::caps, "POST", Json{{"os", "mac"}, {"actions", std::move(actions)}, {"version", ""}});
}

void AppDelegate::checkShowRequest() {
  const std::string flag = showWindowFlagPath(link_.dataDir());
  bool asked = ::access(flag.c_str(), F_OK) == 0;
  if (asked) ::unlink(flag.c_str());  // a file we cannot delete still shows the window
  // A start with a data folder leaves both requests: one window shown for the two.
  if (takeShowRequest(platform_.showRequestFolder)) asked = true;
  if (asked) showWindow();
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
  if (!pubBackend_) {
    pubBackend_ = std::make_shared<PublishBackend>();
    PublishPlatform p = platform_.publishPlatform ? platform_.publishPlatform() : PublishPlatform{};
    p.link = sharedLink();
    if (!p.scheduler) p.scheduler = &platform_.scheduler;
    pubBackend_->attach(std::move(p));
  }
  return *pubBackend_;
}

std::shared_ptr<ToolBackend> AppDelegate::makeToolBackend(std::string cat, std::string name, Rgba accent) {
  auto tool = std::make_shared<ToolBackend>(std::move(cat), std::move(name), accent);
  ToolPlatform p = platform_.toolPlatform ? platform_.toolPlatform() : ToolPlatform{};
  p.link = sharedLink();
  if (!p.scheduler) p.scheduler = &platform_.scheduler;
  p.storeForTab = [self = weak_from_this()](const std::string& key) -> std::shared_ptr<WebStore> {
    auto s = self.lock();
    if (!s || !s->monitor || !s->monitor->shop.engine) return nullptr;
    return s->monitor->storeForTab(key);
  };
  tool->attach(std::move(p));
  return tool;
}

ToolBackend& AppDelegate::svcBackend() {
  if (!svcBackend_) svcBackend_ = makeToolBackend("service", "客服后台", Rgba{5 / 255.0, 150 / 255.0, 105 / 255.0, 1});
  return *svcBackend_;
}

ToolBackend& AppDelegate::lstBackend() {
  if (!lstBackend_) lstBackend_ = makeToolBackend("listing", "上货后台", Rgba{217 / 255.0, 119 / 255.0, 6 / 255.0, 1});
  return *lstBackend_;
}

}  // namespace orv
