#include "app/main_view.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "app/app_delegate.h"
#include "engine/shop_monitor.h"
#include "util/json.h"
#include "web/page_scripts.h"

namespace orv {

bool isLocalPage(const Url& url) {
  const std::string host = url.host();
  return host == "127.0.0.1" || host == "localhost";
}

ActionDecision decideMainAction(std::string_view address, bool shouldDownload) {
  if (address.empty()) return {NavPolicy::allow, false};
  // An address we cannot read could be anyone's page: it must not reach the page bridge.
  const auto url = Url::parse(address);
  if (!url) return {NavPolicy::cancel, false};
  const std::string scheme = url->scheme();
  if (!isLocalPage(*url) && (scheme == "http" || scheme == "https" || scheme == "mailto"))
    return {NavPolicy::cancel, true};
  return {shouldDownload ? NavPolicy::download : NavPolicy::allow, false};
}

NewWindowAction decideNewWindow(const std::optional<Url>& url) {
  if (!url) return NewWindowAction::nothing;
  return isLocalPage(*url) ? NewWindowAction::loadInMainView : NewWindowAction::openExternally;
}

std::optional<std::string> routeScript(const std::string& route) {
  std::string call = scriptCall(pageScript("route.js"), Json::array({route}));
  if (call.empty()) return std::nullopt;
  return call;
}

namespace {
double settle(double zoom) { return std::round(zoom * 1e6) / 1e6; }
}  // namespace

double zoomedIn(double current) { return std::min(zoomMax, settle(current + zoomStep)); }
double zoomedOut(double current) { return std::max(zoomMin, settle(current - zoomStep)); }

std::optional<Url> publishPageURL(const std::optional<Url>& current, const Url& fallback) {
  std::string text = (current ? *current : fallback).str();
  if (auto hash = text.find('#'); hash != std::string::npos) text.resize(hash);
  return Url::parse(text + "#/publish");
}

// The delegate's side of the main web view.

void AppDelegate::go(const std::string& route) {
  showWindow();
  if (!route.starts_with("#") || !window) return;
  if (auto script = routeScript(route)) window->evaluate(*script);
}

void AppDelegate::openChat() { go("#/chat"); }
void AppDelegate::openOrders() { go("#/orders"); }
void AppDelegate::openShelf() { go("#/shelf"); }
void AppDelegate::openMonitor() { go("#/monitor"); }

void AppDelegate::openPublishWindow() {
  if (!publishWin) {
    if (!window) return;
    publishWin = window->makePublishWindow();
    if (!publishWin) return;
    // Loaded once, here; afterwards the window is only shown again.
    if (auto page = publishPageURL(currentURL(), link_.url())) publishWin->load(*page);
  }
  publishWin->present();
}

void AppDelegate::zoomIn() {
  if (window) window->setZoom(zoomedIn(window->zoom()));
}
void AppDelegate::zoomOut() {
  if (window) window->setZoom(zoomedOut(window->zoom()));
}
void AppDelegate::zoomReset() {
  if (window) window->setZoom(1.0);
}

void AppDelegate::reload() {
  if (monitor && monitor->backendIsKey()) {
    monitor->reloadCurrent();
    return;
  }
  if (window) window->reload();
}

NavPolicy AppDelegate::decideMainNavigation(std::string_view address, bool shouldDownload) {
  const ActionDecision d = decideMainAction(address, shouldDownload);
  if (d.openExternally)
    if (auto url = Url::parse(address)) platform_.desktop.openURL(url->str());
  return d.policy;
}

void AppDelegate::mainLoadFailed(LoadFailure failure) {
  // Only a real failure means the service may have gone away; a stopped load, a link sent to
  // the browser or a download must leave the page as it is.
  if (failure != LoadFailure::failed) return;
  showSplash("正在连接后台…", false);
  waitForServer();
}

void AppDelegate::newWindowRequested(const std::optional<Url>& url) {
  switch (decideNewWindow(url)) {
    case NewWindowAction::nothing:
      return;
    case NewWindowAction::loadInMainView:
      if (window) window->load(*url);
      return;
    case NewWindowAction::openExternally:
      platform_.desktop.openURL(url->str());
      return;
  }
}

}  // namespace orv

// ---- The web views of the main window and the publishing page window ----

namespace orv {

namespace {

std::optional<Url> urlOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return Url::parse(text);
}

Policy toPolicy(NavPolicy policy) {
  switch (policy) {
    case NavPolicy::cancel: return Policy::Cancel;
    case NavPolicy::download: return Policy::Download;
    case NavPolicy::allow: break;
  }
  return Policy::Allow;
}

// The delegate as the download delegate of the main web view's downloads.
class AppDownloads : public DownloadDelegate {
public:
  explicit AppDownloads(std::weak_ptr<AppDelegate> app) : app_(std::move(app)) {}

  std::optional<std::string> decideDestination(Download& download, const std::string& suggestedName,
                                               const NavigationResponse&) override {
    auto app = app_.lock();
    if (!app) return std::nullopt;  // shutting down: nothing to store it for
    return app->decideDestination(download.id(), suggestedName);
  }
  void downloadFinished(Download& download) override {
    if (auto app = app_.lock()) app->downloadFinished(download.id());
  }
  void downloadFailed(Download& download, const WebError& error) override {
    if (auto app = app_.lock()) app->downloadFailed(download.id(), urlOf(download.url()), error.message);
  }

private:
  std::weak_ptr<AppDelegate> app_;
};

}  // namespace

void AppDelegate::adoptExport(const std::shared_ptr<Download>& download) {
  if (!download) return;
  if (!exportDownloads_) exportDownloads_ = std::make_shared<AppDownloads>(weak_from_this());
  exportDls.insert(download->id());
  download->setDelegate(exportDownloads_);
}

std::shared_ptr<UserContent> makeBridgeContent(WebEngine& engine, std::weak_ptr<AppDelegate> app) {
  auto content = engine.makeUserContent();
  content->addScript(UserScript{nativeMarkerScript, InjectionTime::DocumentStart, true, ""});
  content->addHandler(bridgeHandlerName, "", [app = std::move(app)](const ScriptMessage& message) {
    if (auto delegate = app.lock()) delegate->userContentController(message.body);
  });
  return content;
}

WebViewConfig pageViewConfig(std::shared_ptr<UserContent> content) {
  WebViewConfig config;
  config.content = std::move(content);
  config.javaScriptEnabled = true;
  config.javaScriptCanOpenWindowsAutomatically = false;
  config.mediaNeedsUserAction = false;
  return config;
}

PageViewDelegate::PageViewDelegate(std::weak_ptr<AppDelegate> app, std::weak_ptr<PagePanels> panels,
                                   bool mainView)
    : app_(app), panels_(std::move(panels)), mainView_(mainView),
      downloads_(std::make_shared<AppDownloads>(std::move(app))) {}

Policy PageViewDelegate::decideNavigation(WebView&, const NavigationAction& action) {
  // A request for a new window is decided where the window would be made.
  if (!mainView_ || action.mainFrame == true) return Policy::Allow;
  auto app = app_.lock();
  if (!app) return Policy::Allow;
  return toPolicy(app->decideMainNavigation(action.url, action.shouldDownload));
}

Policy PageViewDelegate::decideResponse(WebView& view, const NavigationResponse& response) {
  if (!mainView_) return WebViewDelegate::decideResponse(view, response);
  const auto url = urlOf(response.url);
  const bool isHTTP = url && (url->scheme() == "http" || url->scheme() == "https");
  return responseIsDownload(isHTTP, response.header("Content-Disposition"), response.canShowMimeType)
             ? Policy::Download
             : Policy::Allow;
}

void PageViewDelegate::provisionalLoadFailed(WebView&, const WebError& error) {
  if (!mainView_) return;
  // The engine counts a policy answer or a download taking over as a cancellation too.
  if (auto app = app_.lock()) app->mainLoadFailed(error.cancelled ? LoadFailure::cancelled : LoadFailure::failed);
}

std::shared_ptr<WebView> PageViewDelegate::createWebView(WebView&, const WebViewConfig&,
                                                         const NavigationAction& action,
                                                         const WindowFeatures&) {
  if (auto app = app_.lock()) app->newWindowRequested(urlOf(action.url));
  return nullptr;
}

void PageViewDelegate::runAlert(WebView&, const std::string& message, std::function<void()> done) {
  if (auto panels = panels_.lock()) panels->alert(message, std::move(done));
  else done();
}

void PageViewDelegate::runConfirm(WebView&, const std::string& message, std::function<void(bool)> done) {
  if (auto panels = panels_.lock()) panels->confirm(message, std::move(done));
  else done(false);
}

void PageViewDelegate::runOpenPanel(WebView&, bool allowsMultiple,
                                    std::function<void(std::optional<std::vector<std::string>>)> done) {
  if (auto panels = panels_.lock()) panels->openFiles(allowsMultiple, std::move(done));
  else done(std::nullopt);
}

void PageViewDelegate::didBecomeDownload(WebView&, const std::shared_ptr<Download>& download, bool) {
  // Only the main web view stores downloads; any other is cancelled by the engine.
  if (mainView_) download->setDelegate(downloads_);
}

}  // namespace orv
