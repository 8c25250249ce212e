#pragma once
// The shop backend window's controller and the monitoring engine. Its state and operations
// grow concern by concern (shops/, engine/, guards/); this file holds the core they share.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <vector>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine_state.h"
#include "engine/shop_sync.h"
#include "service/log_message.h"
#include "service/service_link.h"
#include "shops/shop_state.h"
// Shop and ads-account switching.
#include "engine/switching.h"

namespace orv {

class DyCookieWatch;
class NavGuard;

class ShopMonitor : public WebViewDelegate, public std::enable_shared_from_this<ShopMonitor> {
public:
  ShopMonitor();
  // Hands the monitor the service link, its engine, defaults, window maker and clocks, right
  // after construction; without a scheduler the shop side does nothing.
  void attach(ShopPlatform platform);

  // The native-API call every part of the engine uses. With the service link gone, or no base
  // URL, `done` gets none before this returns.
  void request(std::string_view path, std::string_view method = "GET",
               std::optional<Json> body = std::nullopt, ReplyHandler done = nullptr);
  // One line for the service's log; the reply is not used.
  void log(std::string_view message, LogEncoding encoding = LogEncoding::lettersDigits);

  // Operations driven by the start-up sequence and its timers.
  void restoreCookies();
  void saveCookies();
  void tick(bool force);
  void guardLogin();
  void keepAlive();

  // Operations the main window's page bridge and menus call.
  void showBackend(std::optional<std::string> url, std::optional<std::int64_t> shopId);
  void startCrawl();
  void openView(const std::string& url);
  void showTab(const std::string& key, std::optional<std::string> url = std::nullopt,
               bool retried = false);
  // Whether the shop backend window exists and is the key window.
  bool backendIsKey() const;
  void reloadCurrent();
  // The status poll and the menus.
  void kickCrawl();
  void kickLane(const std::string& name);
  void saveBeforeQuit();
  void addCurrentPage();
  void checkNow();

  // ---- Shop backend window (shops/) ----
  // Catalogue (shops/catalog_ops.cpp).
  static std::string siteKey(const std::optional<std::string>& url);
  std::string platOf(const std::string& key) const;
  const ExtraTab* extra(const std::string& key) const;
  bool isQcTab(const std::string& key) const;
  bool dailyDue(const std::string& key) const;
  void dailyMark(const std::string& key);
  std::pair<std::string, int> localDay() const;
  std::string qcHome() const;
  bool isBackend(const WebView* view) const;
  bool isBuiltin(const WebView* view) const;

  // Web views and stores (shops/shop_webs.cpp).
  std::shared_ptr<WebView> web(const std::string& key);
  std::shared_ptr<WebStore> storeForTab(const std::string& key);
  std::shared_ptr<WebStore> dataStore(const ExtraTab& entry);
  std::shared_ptr<WebStore> qcStore();
  // A live shop tab whose web process the new tab `key` on `store` joins: one of the same store
  // showing a page of the site the tab opens on (its parked page, else its home page); none
  // when there is no such tab or tabs do not share processes.
  std::shared_ptr<WebView> processMate(const std::string& key, const std::shared_ptr<WebStore>& store) const;
  static void noITP(WebStore& store);
  static const std::string& uaSuffix();
  WebView* backendWeb() const;
  WebView* visibleWeb() const;
  // The tab key of a shop tab's web view; "" for any other view.
  std::string keyOf(const WebView* view) const;

  // Capture hook and page scripts (engine/capture.cpp).
  // A message of the capture hook (the "orvcap" handler).
  void captured(const ScriptMessage& message);
  // A page script of the program's resources by file name; "" when there is none.
  std::string script(const std::string& name) const;
  // The one place a shop view's or the probe's user scripts are set: all are replaced by the
  // capture hook, with capture switched on for documents to come when `captureOn`, and the
  // vault's form script when `view` is registered with the vault.
  void addPageScripts(UserContent& content, bool captureOn, const WebView* view = nullptr);

  // The window and its bars (shops/backend.cpp).
  void ensureBackendWindow();
  void rebuildTabs();
  void rebuildSub();
  void select(const std::string& key);
  void showStates();
  void drawBars();  // paints the bars and the state line as they stand
  void refreshStates();
  void platClicked(const std::string& plat);
  void openPlat(const std::string& plat);
  std::vector<std::string> shopKeys(const std::string& plat) const;
  void alert(const std::string& text);
  BackendWindow* backendWin() const { return ui.backendWindow.get(); }

  // Tab editing and preferences (shops/tab_editing.cpp).
  std::vector<std::string> tabKeys() const;
  std::set<std::string> hiddenTabs() const;
  void setHiddenTabs(const std::set<std::string>& keys);
  std::set<std::string> pinnedTabs() const;
  void setPinnedTabs(const std::set<std::string>& keys);
  void loadExtras();
  void saveExtras();
  void saveTabLabels();
  void addTab();
  void removeTab(const std::string& key);
  void closeTabKey(const std::string& key);

  // Opening pages (shops/open_pages.cpp).
  void openTab(const std::string& key);
  void openBackend();
  void quietLoad(const std::string& url);
  // One attempt to fill the service's account and password into the back-office tab's login
  // form; pressing login is left to the user.
  void tryFill();
  void bringForward();
  // Outside input's address for a shop tab: only http and https pages (shops/tab_address.cpp);
  // any other scheme is refused with a log line.
  std::optional<Url> tabPage(std::string_view text);

  // Login-state files (shops/login_files.cpp): the logins of each store copied to small JSON
  // files and put back at start-up, on a store's first use and when a tab lands on a login page.
  std::string cookieFile() const;
  std::string qcCookieFile() const;
  std::string ownCookieFile(const std::string& key, const std::string& storeId) const;
  // One store's cookies whose domain ends with one of `domains` (none: the kept domains).
  void saveCookies(const std::shared_ptr<WebStore>& store, const std::string& file,
                   const std::optional<std::vector<std::string>>& domains = std::nullopt);
  void saveDyNow();
  // `done` runs on the main loop once every cookie has been handed to the store.
  void restoreCookies(const std::shared_ptr<WebStore>& store, const std::string& file,
                      bool force = false, std::function<void()> done = nullptr);
  void restoreOwn(const std::string& key, const std::shared_ptr<WebStore>& store,
                  const std::string& storeId, bool force, std::function<void()> done = nullptr);
  void loadAfterRestore(const std::string& key, const std::shared_ptr<WebView>& view,
                        const std::string& url);
  bool forceRestoreIfLogin(const std::string& key);

  // Memory saver's side on the monitor (shops/tab_saver.cpp).
  void reloadIfStale(const std::string& key);
  // Drops a tab's web view, remembering its page; its store keeps the login.
  void parkTab(const std::string& key);

  ShopPlatform shop;
  ShopWebs webState;
  ShopAccounts accounts;
  LoginFiles logins;
  LoginFill loginFill;
  BackendUi ui;
  TabPrefs tabs;
  TabMemory memory;
  DailyRule daily;
  // ---- Monitoring engine (engine/) ----
  // Monitoring plan and page runner (engine/monitor_runner.cpp).
  void ensureProbe();
  void next();
  void settle();
  void collect();
  void finish();
  void pageLoaded();
  // The current page's load failed: it is not read and nothing is posted for it; the run goes
  // on with the next page after the page's gap.
  void pageFailed(const WebError& error);
  // Holds idle sleep off while the engine works, until released. The token is kept even where
  // the desktop cannot take the hold, so the engine's bookkeeping does not depend on it.
  ActivityToken holdAwake(const std::string& reason);
  void releaseAwake(ActivityToken& token);

  // Crawl steps and lanes (engine/crawl.cpp). The main crawl is a CrawlLane with the main
  // policy; both go through one step loop.
  bool crawling() const;
  // Makes a job's capture switch match its state: on in its working web view while it runs,
  // and off in the view it had unless another job reads there.
  void armJob(CrawlLane& job);
  void setCapture(WebView& view, bool on);
  // The main crawl's working web view: its tab's, else the default working tab's.
  WebView* jobWeb() const;
  WebView* laneWeb(const CrawlLane& lane) const;
  // The web view a job reads in: jobWeb for the main crawl, laneWeb for a lane.
  WebView* workingWeb(const CrawlLane& job) const;
  std::vector<WebView*> laneWebs() const;
  bool isLaneWeb(const WebView* view) const;
  // Switching the Doudian shop a finished crawl asks for.
  void switchDyShop(const std::string& shop);
  // Shop and ads-account switching (engine/switching.cpp): the pickers are answered with the
  // service's choice; switchDyShop above switches a Doudian session in the wrong shop back.
  void autoPickShop(WebView& view, int tries = 0);
  void autoPickAds(WebView& view, int tries = 0);
  // Tells the service that the program itself acted in an ads tab.
  void adsTouch(const std::string& key, const std::string& what);
  ShopSwitching switching;

  // Presence and focus reports (engine/presence.cpp).
  void watchUserInput();
  // A click or key press in the shop backend window.
  void userInput();
  // Whether the user works in the tab group of `key` (none: the default working tab).
  bool userHere(const std::optional<std::string>& key) const;
  bool backendFront() const;
  std::string ubGroup(const std::string& key) const;
  void reportPresence(bool force = false);
  void reportFocus();

  // Site login state (engine/site_login.cpp).
  void checkBackendLogin(WebView* view);
  void reportSiteLogin(WebView& view, int tries = 0);
  void guardPlatforms();
  void guardQianchuan();
  void logDrop(const std::optional<std::string>& was,
               const std::string& key = std::string(catalog::key::doudian));
  static bool isLoginURL(const std::optional<std::string>& url);
  bool fxgLoggedIn() const;
  bool fxgOK() const;

  // Navigation and response policy (engine/nav_policy.cpp): the navigation guard decides, and
  // what cannot be shown is downloaded in a shop tab and dropped elsewhere.
  Policy decideNavigation(WebView& view, const NavigationAction& action) override;
  Policy decideResponse(WebView& view, const NavigationResponse& response) override;
  // The navigation guard, made on first use.
  NavGuard& ensureNavGuard();

  // Shop web view events (engine/web_events.cpp): the delegate of every shop tab and of the
  // probe. Navigation and response decisions are the navigation guard's.
  void loadFinished(WebView& view) override;
  // A shop tab whose page did not open shows the failure page in its place (a load stopped on
  // purpose shows nothing); the probe's page counts as not loaded.
  void provisionalLoadFailed(WebView& view, const WebError& error) override;
  void loadFailed(WebView& view, const WebError& error) override;
  // A shop tab whose web process crashed loads its page again (a few times in ten minutes at
  // most, so that a page that keeps crashing its process does not reload forever).
  void webProcessCrashed(WebView& view) override;
  // A page's new-window request becomes a popup window (sized requests), a load in the same
  // tab, or a load in the tab its site belongs to; the engine never gets another view.
  std::shared_ptr<WebView> createWebView(WebView& view, const WebViewConfig& config,
                                         const NavigationAction& action,
                                         const WindowFeatures& features) override;
  void runAlert(WebView& view, const std::string& message, std::function<void()> done) override;
  void runConfirm(WebView& view, const std::string& message, std::function<void(bool)> done) override;
  // Answered with the files the service prepared for the tab, else with the user's choice.
  void runOpenPanel(WebView& view, bool allowsMultiple,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override;
  // The prepared files of an upload-files reply that may be handed to a page: the user's own
  // regular files, in the given order. A list with anything but texts in it is no list.
  static std::vector<std::string> preparedUploads(const Json& reply);
  void didBecomeDownload(WebView& view, const std::shared_ptr<Download>& download, bool fromResponse) override;

  // Feige offline reading (engine/feige_offline.cpp): after each Feige page load the
  // service's script is run in the page until the page confirms, at most 12 times.
  void keepFeigeOffline(WebView& view);
  void runOffline(WebView& view, const std::string& script);

  // The password vault's look at a web view after a load or a found login: a pending capture
  // that has led off the login page is stored (vault/).
  void vaultCheck(WebView& view);

  // Service sync (engine/shop_sync.cpp): the service's shop and ads tabs, labels, login paths
  // and commands. Unforced, at most one request a minute.
  void syncShopTabs(bool force);
  void applyShopTabs(const Json& reply);
  // Wipes an own-store tab's website data and reloads it; reported once wiped.
  void resetTab(const std::string& key);
  // Takes a service tab the service no longer lists out of the tabs, the window and memory.
  void dropServiceTab(const std::string& key);
  ShopSync shopSync;

  EngineState engine;
  // Until when (scheduler time) each tab may show Qianchuan pages after the user asked for
  // them there.
  std::map<std::string, double> userQcUntil;
  std::shared_ptr<NavGuard> navGuard;
  // The Doudian session-cookie watch (guards/cookie_watch.cpp), made once after start-up.
  std::shared_ptr<DyCookieWatch> dyCookieWatch;
  // The password vault's log hook, handed to the vault when it is made.
  std::function<void(const std::string&)> vaultLog;

private:
  void kickJob(const std::shared_ptr<CrawlLane>& job);
  void startJob(const std::shared_ptr<CrawlLane>& job);
  void jobStep(const std::shared_ptr<CrawlLane>& job);
  void jobReply(const std::shared_ptr<CrawlLane>& job, std::int64_t gen, const Reply& reply);
  void jobAgain(const std::shared_ptr<CrawlLane>& job, std::int64_t gen, double after);
  void yieldStep(const std::shared_ptr<CrawlLane>& job, std::int64_t gen);
  void openForJob(CrawlLane& job, const std::string& open);
  void jobDone(CrawlLane& job, const Json& reply);
  void arm(CrawlLane& job, WebView* view);
  bool armedByOther(const CrawlLane& job, const WebView* view) const;
  bool knownTab(const Json& reply) const;
  // The user's own choice of files for a page, when the tab sits in the window.
  void chooseFiles(WebView& view, bool multiple,
                   std::function<void(std::optional<std::vector<std::string>>)> done);
  // Whether tab `key` may open one more popup window this minute.
  bool popupAllowed(const std::string& key);
  void startCookieWatch();
  void addTabAnswered(const AddTabDialog& dialog, const std::vector<std::string>& putBack,
                      const std::optional<AddTabAnswer>& answer);
};

}  // namespace orv
