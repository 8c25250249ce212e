#pragma once
// Decisions about the main web view that need no window: navigation and new-window rules,
// route scripts, zoom steps and the address of the publishing page.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/url.h"
#include "web/response_download.h"
#include "web/web_engine.h"

namespace orv {

// A page of the service itself: host exactly "127.0.0.1" or "localhost".
bool isLocalPage(const Url& url);

enum class NavPolicy { allow, cancel, download };

struct ActionDecision {
  NavPolicy policy = NavPolicy::allow;
  bool openExternally = false;  // hand the URL to the desktop's default handler
  bool operator==(const ActionDecision&) const = default;
};

// A navigation in the main web view (`address` as the engine gives it, "" for none): outside
// http, https and mailto addresses go to the desktop's handler, an address that cannot be read
// is cancelled; everything else stays, or becomes a download when the engine says so.
ActionDecision decideMainAction(std::string_view address, bool shouldDownload);

// Why a main-frame load failed before it committed.
enum class LoadFailure {
  cancelled,            // the load was stopped on purpose: a stop or a newer load
  interruptedByPolicy,  // a policy answer cancelled it or made it a download
  failed,               // anything else: the service may be gone
};

enum class NewWindowAction { nothing, loadInMainView, openExternally };

// A page asked for a new window: no new web view is ever made.
NewWindowAction decideNewWindow(const std::optional<Url>& url);

// The script that switches the service UI to `route` (route.js), with the route as a JSON
// string literal so that no text in it can become code. None when the route cannot be written
// as JSON.
std::optional<std::string> routeScript(const std::string& route);

inline constexpr double zoomStep = 0.1;
inline constexpr double zoomMin = 0.6;
inline constexpr double zoomMax = 2.0;
// One step in or out, within the limits; rounded so that steps from 1.0 land on the same
// doubles as the written values (ten steps in give exactly 2.0).
double zoomedIn(double current);
double zoomedOut(double current);

// The service UI at its publishing route: `current` (else `fallback`) up to its first "#",
// then "#/publish". None when that does not parse.
std::optional<Url> publishPageURL(const std::optional<Url>& current, const Url& fallback);

// ---- The web views of the main window and the publishing page window ----

class AppDelegate;

inline constexpr const char* bridgeHandlerName = "orv";
inline constexpr const char* nativeMarkerScript = "window.ORV_NATIVE = true;";

// The page bridge's handler and the start script, shared by the main web view and the
// publishing page's view. Messages go to the delegate's page bridge while it lives.
std::shared_ptr<UserContent> makeBridgeContent(WebEngine& engine, std::weak_ptr<AppDelegate> app);

// Default persistent store, no window opening without a gesture, media plays without one.
WebViewConfig pageViewConfig(std::shared_ptr<UserContent> content);

// The dialogs a page asks for, shown attached to the main window.
class PagePanels {
public:
  virtual ~PagePanels() = default;
  virtual void alert(const std::string& message, std::function<void()> done) = 0;
  virtual void confirm(const std::string& message, std::function<void(bool)> done) = 0;
  // Files only; several exactly when `multiple`. None when cancelled.
  virtual void openFiles(bool multiple,
                         std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

// What the main web view (`mainView`) or the publishing page's view asks, answered with the
// delegate's decisions. Only the main view has navigation rules, load failures and downloads;
// the publishing page allows every navigation and downloads nothing.
class PageViewDelegate : public WebViewDelegate {
public:
  PageViewDelegate(std::weak_ptr<AppDelegate> app, std::weak_ptr<PagePanels> panels, bool mainView);

  Policy decideNavigation(WebView&, const NavigationAction& action) override;
  Policy decideResponse(WebView&, const NavigationResponse& response) override;
  void provisionalLoadFailed(WebView&, const WebError& error) override;
  std::shared_ptr<WebView> createWebView(WebView&, const WebViewConfig&, const NavigationAction& action,
                                         const WindowFeatures&) override;
  void runAlert(WebView&, const std::string& message, std::function<void()> done) override;
  void runConfirm(WebView&, const std::string& message, std::function<void(bool)> done) override;
  void runOpenPanel(WebView&, bool allowsMultiple,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void didBecomeDownload(WebView&, const std::shared_ptr<Download>& download, bool fromResponse) override;

private:
  std::weak_ptr<AppDelegate> app_;
  std::weak_ptr<PagePanels> panels_;
  bool mainView_;
  std::shared_ptr<DownloadDelegate> downloads_;
};

}  // namespace orv
