#pragma once
// The application delegate: owns everything the shell runs, builds it at start-up in a fixed
// order and drives the periodic work.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/downloads.h"
#include "app/launch_args.h"
#include "app/main_view.h"
#include "app/main_window.h"
#include "platform/app_control.h"
#include "platform/desktop.h"
#include "platform/file_watch.h"
#include "platform/http.h"
#include "platform/launcher_entry.h"
#include "platform/notifier.h"
#include "platform/scheduler.h"
#include "platform/status_item.h"
#include "service/service_link.h"
#include "publish/publish_backend.h"
#include "shops/shop_platform.h"
#include "tools/tool_backend.h"

namespace orv {

class ShopMonitor;
class LoginScanner;
class TabSaver;

// The page-bridge actions the shell understands, in the order reported to the service.
inline constexpr std::array<const char*, 11> uiActions{
    "quit",     "retry",   "title",       "doudianLogin",   "monitorTick", "crawl",
    "openView", "openTab", "openPublish", "openPubAccount", "openTool"};

inline constexpr const char* awakeReason =
    "Orvane开着：定时读取店铺数据（只拦自动睡眠，屏幕照常关）";

class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
  struct Platform {
    Scheduler& scheduler;
    HttpClient& http;
    Desktop& desktop;
    std::function<std::unique_ptr<MainWindow>(AppDelegate&)> makeMainWindow;
    // The engine, defaults, window maker and clocks for the ShopMonitor; none leaves it
    // without (it still reaches the service).
    std::function<ShopPlatform()> shopPlatform;
    // The desktop's status area, notifications, launcher entry and the application itself;
    // each may be left out, and the shell then goes without it.
    StatusItemMaker makeStatusItem = nullptr;
    Notifier* notifier = nullptr;
    LauncherEntry* launcher = nullptr;
    AppControl* appControl = nullptr;
    // Lets the wait try the moment the service writes its port file; without it the wait
    // polls alone.
    FileWatcher* portWatcher = nullptr;
    // The engine, defaults, window maker and vault of the content-publishing back office; none
    // leaves it without (it still reaches the service).
    std::function<PublishPlatform()> publishPlatform;
    // The engine, defaults and window maker of the tool back offices; none leaves them without
    // (they still reach the service). Their shops' stores come from the monitor.
    std::function<ToolPlatform()> toolPlatform;
    // Where a second start leaves its show request when it has no data folder (see
    // showRequestFolder()); empty: only the data folder's flag is looked at.
    std::string showRequestFolder;
    // The autostart entry the application menu's "登录时自动启动" writes and removes, and the
    // command its entry starts; empty: the menu has no such row.
    std::string autostartFile;
    std::string autostartProgram;
  };

  AppDelegate(Platform platform, const LaunchArgs& args);
  ~AppDelegate();

  void applicationDidFinishLaunching();
  void checkShowRequest();
  void showWindow();
  bool applicationShouldTerminateAfterLastWindowClosed() const { return false; }

  // Service link, on the delegate as the rest of the shell knows it.
  std::optional<Url> currentURL() const { return link_.currentURL(); }
  std::string instanceKey() const { return link_.instanceKey(); }
  void waitForServer() { link_.waitForServer(); }
  void heartbeat() { link_.heartbeat(); }
  ServiceLink& link() { return link_; }
  // Gives the monitor `platform` with the service link and the status refresh filled in.
  void attachMonitor(ShopPlatform platform);

  void showSplash(const std::string& text, bool error = false);
  void refreshStatus();
  void applyStatus(const Json& status);
  void buildMenu();
  void setupStatusItem();
  void setupNotifications();
  void sendCapabilities();
  void quitAll();

  // Status item, launcher entry and notifications.
  // `status` is null before the first good reply.
  void buildStatusMenu(const Json* status);
  // The service stopped answering: the status item says so instead of showing old figures,
  // until the next good status reply.
  void showServiceUnreachable();
  void notifyUser(const std::string& title, const std::string& body, const std::string& link);
  void notificationClicked(const std::string& link);

  // Quit, restart and the background.
  bool applicationShouldTerminate();
  void closeToBackground();
  void restartApp();
  // The launcher or the status item asked for the program: always answers true.
  bool applicationShouldHandleReopen(bool hasVisibleWindows);
  void openPubBackend();
  // Runs a menu row's command (delegate and monitor rows); unknown commands are ignored.
  void perform(const std::string& command);
  // "登录时自动启动": writes the autostart entry when there is none, removes it otherwise.
  void toggleAutostart();
  // The menu bar with the autostart row's mark as the entry on disk says.
  std::vector<Menu> currentMenuBar() const;

  // The page bridge: every message posted to "orv" by the main web view or the publishing
  // page window.
  void userContentController(const Json& body);

  // Show the main window and, for a route beginning with "#", switch the service UI to it.
  void go(const std::string& route);
  void openChat();
  void openOrders();
  void openShelf();
  void openMonitor();
  void openPublishWindow();
  void zoomIn();
  void zoomOut();
  void zoomReset();
  void reload();

  // The main web view's navigation and UI decisions.
  NavPolicy decideMainNavigation(std::string_view address, bool shouldDownload);
  void mainLoadFailed(LoadFailure failure);
  // A new-window request of the main web view or the publishing page window.
  void newWindowRequested(const std::optional<Url>& url);

  // The download delegate. `decideDestination` answers the path to store the download at.
  std::string uniquePath(const std::string& name);
  std::string decideDestination(DownloadId id, const std::string& suggestedName);
  void downloadFinished(DownloadId id);
  // `error` is the engine's message for the failure; `source` the URL of the request.
  void downloadFailed(DownloadId id, const std::optional<Url>& source, const std::string& error);
  // A shop tab's download: kept as an export, with the delegate as its download delegate.
  void adoptExport(const std::shared_ptr<Download>& download);

  // Created the first time they are asked for, then kept.
  PublishBackend& pubBackend();
  ToolBackend& svcBackend();
  ToolBackend& lstBackend();

  // Fields, in the order the rest of the shell expects them. The service link holds `url`,
  // `dataDir`, `version`, `waitStart` and `connected`.
  std::unique_ptr<MainWindow> window;  // the main window with its web view
  const std::string resDir;            // folder of the program's own resources
  std::map<DownloadId, std::string> dests;  // download -> destination path
  std::set<DownloadId> exportDls;           // downloads that came from a shop web view
  const bool hidden;
  std::shared_ptr<StatusItem> statusItem;
  std::int64_t lastEvent = 0;
  bool statusUnreachable = false;  // the status item shows the service as unreachable
  bool notifyOK = false;
  std::vector<Scheduler::TimerId> timers;
  std::shared_ptr<ShopMonitor> monitor;
  std::shared_ptr<LoginScanner> loginScanner;
  std::shared_ptr<TabSaver> tabSaver;
  bool awakeAct = false;  // idle sleep is held off
  bool reallyQuit = false;
  bool quitting = false;
  std::unique_ptr<PageWindow> publishWin;  // the content-publishing page window

private:
  // Runs `action` on the delegate from a timer, and nothing once the delegate is gone.
  std::function<void()> weakly(void (AppDelegate::*action)());
  void startTimers();
  std::set<std::string> reservedDestinations() const;
  // The link for the objects that talk to the service: they hold it weakly, and it goes with
  // the delegate.
  std::weak_ptr<ServiceLink> sharedLink();
  std::shared_ptr<ToolBackend> makeToolBackend(std::string cat, std::string name, Rgba accent);

  Platform platform_;
  const LaunchArgs launch_;  // what this copy was started with
  ServiceLink link_;
  // The download delegate of the shop tabs' exports; downloads hold it weakly.
  std::shared_ptr<DownloadDelegate> exportDownloads_;
  std::shared_ptr<PublishBackend> pubBackend_;
  std::shared_ptr<ToolBackend> svcBackend_;
  std::shared_ptr<ToolBackend> lstBackend_;
};

// The folder of the running program's resources: "resources" beside the executable.
std::string resourceFolder();

}  // namespace orv
