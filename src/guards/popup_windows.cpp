#include "guards/popup_windows.h"

#include <algorithm>

#include "util/url.h"

namespace orv {

std::shared_ptr<PopupWindows>& PopupWindows::shared() {
  static std::shared_ptr<PopupWindows> instance;
  return instance;
}

std::pair<int, int> PopupWindows::windowSize(const WindowFeatures& features,
                                             std::optional<std::pair<int, int>> screen) {
  int width = std::clamp(features.width.value_or(defaultWidth), minWidth, maxWidth);
  int height = std::clamp(features.height.value_or(defaultHeight), minHeight, maxHeight);
  // A screen smaller than the limits wins over them: the window must fit.
  if (screen && screen->first > 0) width = std::min(width, screen->first);
  if (screen && screen->second > 0) height = std::min(height, screen->second);
  return {width, height};
}

std::string PopupWindows::nameOf(const std::string& url) {
  auto parsed = Url::parse(url);
  if (parsed && !parsed->host().empty()) return parsed->host();
  return "平台页面";
}

std::shared_ptr<WebView> PopupWindows::open(const WebViewConfig& config, const NavigationAction& action,
                                            const WindowFeatures& features, WebView* opener,
                                            std::function<void(const std::string&)> log) {
  if (!engine_ || !port_) return nullptr;
  const auto [width, height] = windowSize(features, port_->screenSize(opener));
  auto view = engine_->createView(config, weak_from_this());
  if (!view) return nullptr;
  const std::string name = nameOf(action.url);
  // The host is known once made; its closed callback never runs before that.
  auto slot = std::make_shared<PopupHost*>(nullptr);
  std::shared_ptr<PopupHost> host =
      port_->open(view, width, height, "弹出窗口 · " + name, opener, [weak = weak_from_this(), slot] {
        if (auto self = weak.lock(); self && *slot) self->windowWillClose(*slot);
      });
  if (!host) return nullptr;
  *slot = host.get();
  wins.push_back(host);
  webs[view.get()] = host.get();
  viewOf_[host.get()] = view;
  if (log)
    log("弹出窗口：" + name + " 要开一个 " + std::to_string(width) + "×" + std::to_string(height) +
        " 的小窗口——已另开独立窗口（右上角 × 可关），不再挤进原界面");
  return view;
}

void PopupWindows::webViewDidClose(WebView& view) {
  auto it = webs.find(&view);
  if (it != webs.end()) it->second->close();
}

std::shared_ptr<WebView> PopupWindows::createWebView(WebView& view, const WebViewConfig& config,
                                                     const NavigationAction& action,
                                                     const WindowFeatures& features) {
  if (isPopup(features)) return open(config, action, features, &view, nullptr);
  // A plain new-window link stays in this popup. Only web pages: a javascript: address would
  // run in this page's main frame, whichever frame asked.
  if (auto url = Url::parse(action.url); url && (url->scheme() == "http" || url->scheme() == "https"))
    view.load(url->str());
  return nullptr;
}

void PopupWindows::windowWillClose(PopupHost* host) {
  auto keep = std::find_if(wins.begin(), wins.end(), [host](const auto& w) { return w.get() == host; });
  if (keep == wins.end()) return;
  std::shared_ptr<PopupHost> holder = *keep;  // until the bookkeeping is done
  if (auto view = viewOf_[host].lock()) view->stop();
  viewOf_.erase(host);
  wins.erase(keep);
  std::erase_if(webs, [host](const auto& entry) { return entry.second == host; });
}

}  // namespace orv
