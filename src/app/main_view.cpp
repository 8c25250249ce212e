#include "app/main_view.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include "app/app_delegate.h"
#include "engine/shop_monitor.h"
#include "util/json.h"

namespace orv {

bool isLocalPage(const Url& url) {
  const std::string host = url.host();
  return host == "127.0.0.1" || host == "localhost";
}

ActionDecision decideMainAction(const std::optional<Url>& url, bool shouldDownload) {
  if (!url) return {NavPolicy::allow, false};
  const std::string scheme = url->scheme();
  if (!isLocalPage(*url) && (scheme == "http" || scheme == "https" || scheme == "mailto"))
    return {NavPolicy::cancel, true};
  return {shouldDownload ? NavPolicy::download : NavPolicy::allow, false};
}

bool responseIsDownload(bool isHTTP, const std::optional<std::string>& contentDisposition,
                        bool canShowMIMEType) {
  if (isHTTP && contentDisposition) {
    gchar* lower = g_ascii_strdown(contentDisposition->c_str(), -1);
    const bool attachment = std::string_view(lower).find("attachment") != std::string_view::npos;
    g_free(lower);
    if (attachment) return true;
  }
  return !canShowMIMEType;
}

NewWindowAction decideNewWindow(const std::optional<Url>& url) {
  if (!url) return NewWindowAction::nothing;
  return isLocalPage(*url) ? NewWindowAction::loadInMainView : NewWindowAction::openExternally;
}

std::optional<std::string> routeScript(const std::string& route) {
  auto literal = serialise(Json(route));
  if (!literal) return std::nullopt;
  return "location.hash = " + *literal + ";";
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

NavPolicy AppDelegate::decideMainNavigation(const std::optional<Url>& url, bool shouldDownload) {
  const ActionDecision d = decideMainAction(url, shouldDownload);
  if (d.openExternally) platform_.desktop.openURL(url->str());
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
