// What the shop tabs' and the probe's web-view events set going in the engine.
#include "engine/shop_monitor.h"
#include "guards/popup_windows.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "shops/failure_page.h"
#include "shops/tab_address.h"
#include "util/files.h"
#include "util/log.h"
#include "util/percent.h"
#include "util/text.h"
#include "util/url.h"

namespace orv {
namespace {

constexpr double pageCheckAfter = 3.0;  // lets the page draw before its text is judged
constexpr double vaultCheckAfter = 4.0;
constexpr double pickAfter = 2.0;
// How long a Doudian tab may show the Qianchuan or Compass page the user opened from it.
constexpr double qcAllowance = 1800;
// A page that opens popups in a loop must not cover the desktop with windows: past this many
// in one minute a tab's requests are dropped, with one log line per minute.
constexpr int popupsPerMinute = 10;
constexpr double popupMinute = 60;
// A tab whose page crashes its web process again and again is reloaded this often at most
// within the window; after that it stays blank until it is opened or reloaded otherwise.
constexpr std::size_t crashReloadsPerWindow = 3;
constexpr double crashReloadWindow = 600;

using FilesDone = std::function<void(std::optional<std::vector<std::string>>)>;

bool feigeHost(const std::string& address) {
  auto url = Url::parse(address);
  return url && url->host().starts_with("im.");
}

// Runs `op` with the monitor and the view after `delay`, when both still exist and the view
// still shows a page: the failure page of a later load is nothing to check or pick in.
template <typename Op>
void laterWith(ShopMonitor& m, WebView& view, double delay, Op op) {
  if (!m.shop.scheduler) return;
  m.shop.scheduler->after(delay, [self = m.weak_from_this(), weakView = view.weak_from_this(), op] {
    auto s = self.lock();
    auto w = weakView.lock();
    if (s && w && !w->failedLoad()) op(*s, *w);
  });
}

}  // namespace

void ShopMonitor::loadFinished(WebView& view) {
  if (engine.run.probe && engine.run.probe.get() == &view) pageLoaded();
  const std::string key = keyOf(&view);
  if (!key.empty() && shop.scheduler) {
    memory.loadedAt[key] = shop.scheduler->now();
    if (key == webState.currentKey) showStates();
  }

  laterWith(*this, view, vaultCheckAfter, [](ShopMonitor& m, WebView& w) { m.vaultCheck(w); });
  // The account pickers of the shop and ads switching.
  laterWith(*this, view, pickAfter, [](ShopMonitor& m, WebView& w) { m.autoPickShop(w); });
  laterWith(*this, view, pickAfter, [](ShopMonitor& m, WebView& w) { m.autoPickAds(w); });

  if (key.empty()) return;
  if (catalog::isBuiltin(key)) {
    checkBackendLogin(&view);
    laterWith(*this, view, pageCheckAfter, [](ShopMonitor& m, WebView& w) { m.reportSiteLogin(w); });
  } else if (const ExtraTab* x = extra(key); x && x->own) {
    // A user or service tab on the shared store has no login of its own to judge.
    laterWith(*this, view, pageCheckAfter, [](ShopMonitor& m, WebView& w) { m.reportSiteLogin(w); });
  }
  if (feigeHost(view.url())) keepFeigeOffline(view);
}

void ShopMonitor::webProcessCrashed(WebView& view) {
  const std::string key = keyOf(&view);
  // A tab that never had a page has nothing to lose.
  if (key.empty() || !shop.scheduler || view.url().empty()) return;
  const double now = shop.scheduler->now();
  auto& times = memory.crashReloads[key];
  std::erase_if(times, [&](double at) { return now - at >= crashReloadWindow; });
  if (times.size() >= crashReloadsPerWindow) {
    logLine("店铺界面 " + key + " 的网页进程又崩溃了：10 分钟内已重新打开 " +
            std::to_string(crashReloadsPerWindow) + " 次，这次不再自动打开");
    return;
  }
  times.push_back(now);
  logLine("店铺界面 " + key + " 的网页进程崩溃了，重新打开这一页");
  view.reload();
}

void ShopMonitor::provisionalLoadFailed(WebView& view, const WebError& error) {
  if (error.cancelled) return;
  if (engine.run.probe && engine.run.probe.get() == &view) {
    pageLoaded();
    pageFailed(error);
    return;
  }
  const std::string key = keyOf(&view);
  if (key.empty()) return;
  // Without it the tab would stay blank, or keep showing the page before, with no word.
  view.showFailurePage(failurePageHtml(error.url, error), FailedLoad{error.url, error});
  logLine("shop tab " + key + " did not open " + firstCharacters(error.url, 200) + ": " + error.message);
  if (key == webState.currentKey) showStates();
}

void ShopMonitor::loadFailed(WebView& view, const WebError&) {
  if (engine.run.probe && engine.run.probe.get() == &view) pageLoaded();
}

bool ShopMonitor::popupAllowed(const std::string& key) {
  const double now = shop.scheduler ? shop.scheduler->now() : 0;
  ReportWindow& window = engine.views.popups[key];
  if (now - window.start >= popupMinute || window.count == 0) window = {now, 0};
  ++window.count;
  if (window.count <= popupsPerMinute) return true;
  if (window.count == popupsPerMinute + 1)
    log("弹出窗口：界面 " + key + " 的网页一分钟内要开的弹出窗口超过 " + std::to_string(popupsPerMinute) +
        " 个，多出来的没有打开");
  return false;
}

std::shared_ptr<WebView> ShopMonitor::createWebView(WebView& view, const WebViewConfig& config,
                                                    const NavigationAction& action,
                                                    const WindowFeatures& features) {
  const std::string key = keyOf(&view);
  if (key.empty()) return nullptr;
  if (PopupWindows::isPopup(features)) {
    if (!shop.openPopup || !popupAllowed(key)) return nullptr;
    return shop.openPopup(config, action, features, view, [self = weak_from_this()](const std::string& text) {
      if (auto s = self.lock()) s->log(text);
    });
  }
  // A page's address reaches a logged-in tab only as a web page.
  const auto page = shopTabAddress(action.url);
  if (!page) return nullptr;
  const std::string target = siteKey(page->str());
  const std::string here = siteKey(view.url());
  if (target == here) {
    view.load(page->str());
    return nullptr;
  }
  if (here == catalog::key::doudian && (target == catalog::key::qianchuan || target == catalog::key::compass)) {
    if (shop.scheduler) userQcUntil[key] = shop.scheduler->now() + qcAllowance;
    request(std::string(endpoints::focus) + target);
    log("导航守卫：你在抖店界面（" + key + "）里点了" + (target == catalog::key::qianchuan ? "千川" : "罗盘") +
        "，就在这个界面里打开（不另开界面）");
    view.load(page->str());
    return nullptr;
  }
  showBackend(page->str(), std::nullopt);
  return nullptr;
}

void ShopMonitor::runAlert(WebView& view, const std::string& message, std::function<void()> done) {
  auto* window = backendWin();
  if (window && isBackend(&view)) window->pageAlert(message, std::move(done));
  else done();
}

void ShopMonitor::runConfirm(WebView& view, const std::string& message, std::function<void(bool)> done) {
  auto* window = backendWin();
  if (window && isBackend(&view)) window->pageConfirm(message, std::move(done));
  else done(false);
}

void ShopMonitor::chooseFiles(WebView& view, bool multiple, FilesDone done) {
  auto* window = backendWin();
  if (window && isBackend(&view)) window->chooseFiles(multiple, std::move(done));
  else done(std::nullopt);
}

std::vector<std::string> ShopMonitor::preparedUploads(const Json& reply) {
  std::vector<std::string> out;
  for (auto& path : onlyTexts(reply, "files").value_or(std::vector<std::string>{}))
    if (isOwnRegularFile(path)) out.push_back(std::move(path));
  return out;
}

void ShopMonitor::runOpenPanel(WebView& view, bool allowsMultiple, FilesDone done) {
  const std::string key = keyOf(&view);
  if (key.empty()) {
    chooseFiles(view, allowsMultiple, std::move(done));
    return;
  }
  const std::string tab = encodeQuery(key);
  // The page waits for exactly one answer, whatever becomes of the reply, the view or the monitor.
  request(std::string(endpoints::uploadFiles) + (tab.empty() ? key : tab), "GET", std::nullopt,
          [self = weak_from_this(), weakView = view.weak_from_this(), key, allowsMultiple,
           done = std::move(done)](Reply reply) mutable {
            auto s = self.lock();
            auto w = weakView.lock();
            if (!s || !w) {
              done(std::nullopt);
              return;
            }
            std::vector<std::string> files = reply ? preparedUploads(*reply) : std::vector<std::string>{};
            if (files.empty()) {
              s->chooseFiles(*w, allowsMultiple, std::move(done));
              return;
            }
            s->log("网页上货：界面 " + key + " 上传框里放进 " + std::to_string(files.size()) + " 个商品图片");
            if (!allowsMultiple) files.resize(1);
            done(std::move(files));
          });
}

void ShopMonitor::didBecomeDownload(WebView& view, const std::shared_ptr<Download>& download, bool) {
  // Exports come from the shop tabs; the probe never downloads.
  if (download && isBackend(&view) && shop.adoptExport) shop.adoptExport(download);
}

}  // namespace orv
