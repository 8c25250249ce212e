#pragma once
// The web engine as the rest of the shell sees it: website data stores with their cookies, web
// views with their configuration, evaluation, and the delegate through which a web view asks
// its owner (navigation decisions, new windows, panels, downloads). No engine types in here;
// src/web/webkit/ implements it on WebKitGTK 6.0, tests/fakes/fake_web.h for unit tests.
//
// Everything runs on the main loop; every callback arrives there, never inside the call that
// started it. Callbacks that outlive their call are the caller's to make weak.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"
#include "web/user_content.h"

namespace orv {

class WebView;

// What kind of trouble stopped a load, as far as the engine's error says.
enum class LoadProblem {
  Other,             // see the engine's message
  Refused,           // nothing listens at that address (connection refused)
  HostNotFound,      // the name does not resolve
  TimedOut,          // no answer in time
  Certificate,       // the site's TLS certificate is not trusted
  TooManyRedirects,  // the site sends the request round in circles
  NetworkDown,       // no route to the network or the host
};

struct WebError {
  std::string domain;  // the engine's error domain, for diagnostics
  int code = 0;        // the engine's code within that domain
  std::string message;
  // The load was stopped on purpose (stop, a newer load, a policy answer or a download taking
  // over). Owners usually ignore these.
  bool cancelled = false;
  bool timedOut = false;
  LoadProblem problem = LoadProblem::Other;
  std::string url;  // for a failed load: the address that did not open
};

// A main-frame load that failed before anything of its page showed, while the view shows its
// owner's page about it in place of that page (WebView::showFailurePage).
struct FailedLoad {
  std::string url;
  WebError error;
};

// What an evaluation gives: a JSON value (undefined becomes null) or an error text.
struct ScriptResult {
  bool ok = false;
  Json value;
  std::string error;
};
using ScriptDone = std::function<void(ScriptResult)>;

struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // as the engine keeps it; a leading "." means "and sub-domains"
  std::string path = "/";
  bool secure = false;
  bool httpOnly = false;
  std::optional<double> expires;    // seconds since 1970; none for a session cookie
  // "lax", "strict" or "none" as the engine reports it; taken in any case. Absent: no policy.
  std::optional<std::string> sameSite;
};

// A cookie jar with the rest of a site's stored data. Persistent stores keep everything on
// disk and are found again by identifier after a restart.
class WebStore {
public:
  using ObserverId = std::uint64_t;
  virtual ~WebStore() = default;

  // "" for the default store, the identifier for stores made by identifier, and
  // "ephemeral:<n>" for non-persistent ones.
  virtual std::string identifier() const = 0;
  virtual bool persistent() const = 0;

  // Every cookie of the store; an empty list when they cannot be read.
  virtual void allCookies(std::function<void(std::vector<Cookie>)> done) = 0;
  // Adds or replaces (same name, domain and path) one cookie; false when the engine refused it.
  virtual void setCookie(const Cookie& cookie, std::function<void(bool)> done) = 0;
  // `changed` runs after cookies of this store changed (any change, any number of them).
  virtual ObserverId observeCookies(std::function<void()> changed) = 0;
  virtual void removeObserver(ObserverId id) = 0;
  // Removes every kind of stored data (cookies, caches, storage) of this store.
  virtual void removeAllData(std::function<void(bool)> done) = 0;
  // Tracking prevention. WebKitGTK offers it as the network session's ITP switch (off by
  // default there); the shell switches it off for every store it uses.
  virtual void setTrackingPrevention(bool enabled) = 0;
};

struct WebViewConfig {
  std::shared_ptr<WebStore> store;  // none: the default store
  std::shared_ptr<UserContent> content;  // none: an empty one of the view's own
  bool javaScriptEnabled = true;
  bool javaScriptCanOpenWindowsAutomatically = false;
  bool mediaNeedsUserAction = false;
  std::string applicationName;  // ends the user agent in place of the engine's browser tokens
  // Timers and the web process keep full speed while the view is hidden or not in a window.
  bool keepRunningWhenHidden = false;
  // Two-finger swipes on a touchpad go back and forward.
  bool backForwardGestures = false;
  // Set by the engine on the configuration it hands to createWebView: the opener, so that the
  // new view shares its web process as window.open requires. Owners leave it alone.
  std::weak_ptr<WebView> relatedTo;
  // Puts the new view into the web process of this one, to save the memory of a process of its
  // own. Only a view of the same store can take it in (another store's view is ignored), and
  // only while both show pages of one site (WebEngine::siteOf): the engine gives a page of
  // another site a process of its own. The new view keeps its own store and content, unlike with relatedTo.
  std::weak_ptr<WebView> shareProcessWith;
};

enum class NavigationType { LinkActivated, FormSubmitted, BackForward, Reload, FormResubmitted, Other };
enum class Policy { Allow, Cancel, Download };

struct NavigationAction {
  std::string url;  // "" when the request has none
  NavigationType type = NavigationType::Other;
  // Whether the navigation replaces the main frame's document. WebKitGTK does not say it for
  // ordinary navigations (none then); it is true for new-window requests. The main-frame
  // response that follows says it for sure (NavigationResponse::mainFrame).
  std::optional<bool> mainFrame;
  bool userGesture = false;
  bool redirect = false;
  // The frame that started the navigation; WebKitGTK never tells it.
  std::optional<FrameInfo> sourceFrame;
  // The link asked for a download (a "download" attribute); WebKitGTK never tells it, so it
  // stays false and such a link is decided by its response instead.
  bool shouldDownload = false;
};

struct NavigationResponse {
  std::string url;
  int statusCode = 0;  // 0 for non-HTTP responses
  std::string mimeType;
  bool canShowMimeType = true;
  bool mainFrame = false;  // the main frame's main resource
  std::vector<std::pair<std::string, std::string>> headers;
  std::string suggestedFilename;
  // The first header of that name (case-insensitive), none when absent.
  std::optional<std::string> header(std::string_view name) const;
};

struct WindowFeatures {
  // Only what the page asked for: a window.open without a size, or a link with a target, gives
  // none here, whatever size the engine would pick.
  std::optional<int> width, height, x, y;
  bool fromScript = false;  // window.open (true) or a link or form with a target (false)
  std::string text;         // window.open's features text as the page gave it
};

// One file being downloaded. Its identity (id) is stable for its whole life.
class Download;

class DownloadDelegate {
public:
  virtual ~DownloadDelegate() = default;
  // The full path to write to, or none to cancel the download.
  virtual std::optional<std::string> decideDestination(Download& download,
                                                       const std::string& suggestedName,
                                                       const NavigationResponse& response) = 0;
  virtual void downloadFinished(Download& download) = 0;
  // A failure is the download's last event (no "finished" follows).
  virtual void downloadFailed(Download& download, const WebError& error) = 0;
};

class Download {
public:
  virtual ~Download() = default;
  virtual std::uintptr_t id() const = 0;
  virtual std::string url() const = 0;  // the address of the request that started it
  virtual std::string destination() const = 0;  // "" until decided
  virtual void setDelegate(std::weak_ptr<DownloadDelegate> delegate) = 0;
  virtual void cancel() = 0;
};

// What a web view asks its owner. Every answer has a default, so an owner overrides only what
// it decides; panels must be answered exactly once (the page waits until then).
class WebViewDelegate {
public:
  virtual ~WebViewDelegate() = default;

  virtual Policy decideNavigation(WebView&, const NavigationAction&) { return Policy::Allow; }
  virtual Policy decideResponse(WebView&, const NavigationResponse& response) {
    return response.canShowMimeType ? Policy::Allow : Policy::Cancel;
  }
  virtual void loadStarted(WebView&) {}
  virtual void loadCommitted(WebView&) {}
  virtual void loadFinished(WebView&) {}
  // Before anything of the new page was shown (no connection, refused, timed out, cancelled).
  virtual void provisionalLoadFailed(WebView&, const WebError&) {}
  // After the page started to show.
  virtual void loadFailed(WebView&, const WebError&) {}
  virtual void titleChanged(WebView&) {}

  // A page asks for a new window. Answer none, or a web view made with the engine's
  // createView on exactly `config` (it carries the opener); the engine then loads the request
  // into it and tells readyToShow on the new view's delegate.
  virtual std::shared_ptr<WebView> createWebView(WebView&, const WebViewConfig&,
                                                 const NavigationAction&, const WindowFeatures&) {
    return nullptr;
  }
  virtual void readyToShow(WebView&) {}
  // The page closed its own window (window.close()).
  virtual void webViewDidClose(WebView&) {}

  virtual void runAlert(WebView&, const std::string&, std::function<void()> done) { done(); }
  virtual void runConfirm(WebView&, const std::string&, std::function<void(bool)> done) {
    done(false);
  }
  // Paths of the chosen files, or none when cancelled.
  virtual void runOpenPanel(WebView&, bool /*allowsMultiple*/,
                            std::function<void(std::optional<std::vector<std::string>>)> done) {
    done(std::nullopt);
  }

  // A navigation became a download (after a Policy::Download answer). Set its delegate here,
  // or it is cancelled when its destination is due.
  virtual void didBecomeDownload(WebView&, const std::shared_ptr<Download>&, bool /*fromResponse*/) {}

  // The view's web process ended unasked (it crashed, or the system ended it for its memory):
  // the page is gone and the view shows nothing until it loads again. Every view that lived in
  // that process hears it; a process ended through endProcess is not reported.
  virtual void webProcessCrashed(WebView&) {}
};

class WebView : public std::enable_shared_from_this<WebView> {
public:
  virtual ~WebView() = default;

  virtual const WebViewConfig& config() const = 0;
  UserContent& content() const { return *config().content; }
  std::shared_ptr<WebStore> store() const { return config().store; }
  virtual void setDelegate(std::weak_ptr<WebViewDelegate> delegate) = 0;

  // A plain request. With a timeout, a load that has not started to show by then is stopped
  // and reported as a provisional failure with `timedOut`.
  virtual void load(const std::string& url, std::optional<double> timeoutSeconds = std::nullopt) = 0;
  virtual void loadHtml(const std::string& html, const std::string& baseUrl) = 0;
  virtual void reload() = 0;
  virtual void reloadFromOrigin() = 0;
  virtual void stop() = 0;
  virtual bool isLoading() const = 0;
  // "" before the first load, and while the view shows a failure page: it then shows no
  // page of any site.
  virtual std::string url() const = 0;
  virtual std::string title() const = 0;
  virtual double zoom() const = 0;
  virtual void setZoom(double zoom) = 0;

  // Shows `html` (a local page: nothing in it counts as the site's) in place of the page that
  // did not open. The delegate hears nothing of that page's own load. From then until another
  // page commits, url() is "" and failedLoad() names the load; reload() and reloadFromOrigin()
  // load the failed address again. Back and forward see the failed address, not this page.
  virtual void showFailurePage(const std::string& html, const FailedLoad& failed) = 0;
  virtual std::optional<FailedLoad> failedLoad() const = 0;

  // Runs a script in the main frame, in the page's world ("") or a named isolated world.
  virtual void evaluate(const std::string& script, const std::string& world, ScriptDone done) = 0;
  void evaluate(const std::string& script, ScriptDone done) { evaluate(script, "", std::move(done)); }
  // Runs a script in the frame a message came from, in the world the message came from (a
  // handle names one frame in one world; asking for another world is an error). In the
  // page's own world this needs a page that allows eval (no strict Content-Security-Policy);
  // an isolated world never has that limit. A frame that went away answers an error.
  virtual void evaluateInFrame(const FrameHandle& frame, const std::string& script,
                               ScriptDone done) = 0;

  // For a view about to be dropped: ends its web process now instead of leaving it to the
  // engine's keeping, unless another view still lives in that process (the process then ends
  // with the last of them). The view's page is gone afterwards.
  virtual void endProcess() = 0;
};

class WebEngine {
public:
  virtual ~WebEngine() = default;
  virtual std::shared_ptr<WebStore> defaultStore() = 0;
  // The persistent store of an identifier (letters, digits, "-", "_" and "." only, not
  // beginning with "." and not "default"); none for any other text. The same identifier
  // gives the same store, in this run and after a restart.
  virtual std::shared_ptr<WebStore> store(const std::string& identifier) = 0;
  // A new store that keeps nothing on disk.
  virtual std::shared_ptr<WebStore> nonPersistentStore() = 0;
  virtual std::shared_ptr<UserContent> makeUserContent() { return std::make_shared<UserContent>(); }
  virtual std::shared_ptr<WebView> createView(WebViewConfig config,
                                              std::weak_ptr<WebViewDelegate> delegate) = 0;
  // The site of an address as the engine tells sites apart when it gives pages their web
  // processes (scheme and registrable domain); "" when the address has no host.
  virtual std::string siteOf(const std::string& url) const = 0;
};

// Identifiers that may name a store folder (see WebEngine::store). They become a folder name,
// so nothing that could climb out of the stores folder passes.
inline bool validStoreIdentifier(const std::string& identifier) {
  if (identifier.empty() || identifier.size() > 128 || identifier[0] == '.') return false;
  std::string lower;
  for (char c : identifier) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
    lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower != "default";
}

inline std::optional<std::string> NavigationResponse::header(std::string_view name) const {
  auto lower = [](std::string_view s) {
    std::string out(s);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string wanted = lower(name);
  for (const auto& [key, value] : headers)
    if (lower(key) == wanted) return value;
  return std::nullopt;
}

}  // namespace orv
