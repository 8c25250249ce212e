#pragma once
// Small windows that pages open with a size (login and authorisation dialogs, QR codes,
// pickers): each gets a closable window of its own over the window it came from, kept until
// the page or the user closes it. A request without a size is not a popup; the caller loads it
// in the same web view.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/web_engine.h"

namespace orv {

// Opens a sized new-window request of a page in a popup window of its own over the opener's
// window (PopupWindows::open) and answers its web view, made on `config`; none when no popup can
// be opened. `log` gets the popup's report line.
using PopupOpener = std::function<std::shared_ptr<WebView>(const WebViewConfig& config, const NavigationAction& action,
                                                           const WindowFeatures& features, WebView& opener,
                                                           std::function<void(const std::string&)> log)>;

// One popup window on screen.
class PopupHost {
public:
  virtual ~PopupHost() = default;
  // Closes the window; its `closed` callback follows on the main loop.
  virtual void close() = 0;
};

// Makes popup windows; its GTK side is in guards/gtk/.
class PopupPort {
public:
  virtual ~PopupPort() = default;
  // A window showing `view` at a content size of width × height, titled, transient for the
  // window that shows `opener` (none, or not in a window: on its own), and shown. The host
  // holds the view. `closed` runs once, on the main loop and never inside a call of the
  // host's, when the window closes by the user or by close(). None when no window can be made.
  virtual std::unique_ptr<PopupHost> open(std::shared_ptr<WebView> view, int width, int height,
                                          const std::string& title, WebView* opener,
                                          std::function<void()> closed) = 0;
  // The usable size of the screen the opener is on; none when unknown.
  virtual std::optional<std::pair<int, int>> screenSize(WebView* opener) = 0;
};

class PopupWindows : public WebViewDelegate, public std::enable_shared_from_this<PopupWindows> {
public:
  static constexpr int defaultWidth = 900, defaultHeight = 680;
  static constexpr int minWidth = 360, maxWidth = 1400;
  static constexpr int minHeight = 300, maxHeight = 1000;

  PopupWindows(std::shared_ptr<WebEngine> engine, std::unique_ptr<PopupPort> port)
      : engine_(std::move(engine)), port_(std::move(port)) {}

  // The one instance of the process; none until the program makes it.
  static std::shared_ptr<PopupWindows>& shared();

  // Either a width or a height given is enough.
  static bool isPopup(const WindowFeatures& features) {
    return features.width.has_value() || features.height.has_value();
  }
  // The window's content size for what the page asked: defaults for what it left out, kept
  // within the popup limits and within the screen when its size is known.
  static std::pair<int, int> windowSize(const WindowFeatures& features,
                                        std::optional<std::pair<int, int>> screen = std::nullopt);
  // "弹出窗口 · " + the host of the address, or "平台页面" without one.
  static std::string nameOf(const std::string& url);

  // A window for a new-window request; answers its web view, made on exactly `config`, for
  // the engine to load the request into. `log` (may be empty) hears the report line. None
  // when no window could be made.
  std::shared_ptr<WebView> open(const WebViewConfig& config, const NavigationAction& action,
                                const WindowFeatures& features, WebView* opener,
                                std::function<void(const std::string&)> log);

  // The popups' web-view delegate.
  void webViewDidClose(WebView& view) override;
  std::shared_ptr<WebView> createWebView(WebView& view, const WebViewConfig& config,
                                         const NavigationAction& action,
                                         const WindowFeatures& features) override;

  // The open popup windows; holding them keeps them, and their web views, alive.
  std::vector<std::shared_ptr<PopupHost>> wins;
  // A popup's web view to its window.
  std::map<const WebView*, PopupHost*> webs;

private:
  void windowWillClose(PopupHost* host);

  std::shared_ptr<WebEngine> engine_;
  std::unique_ptr<PopupPort> port_;
  std::map<const PopupHost*, std::weak_ptr<WebView>> viewOf_;
};

}  // namespace orv
