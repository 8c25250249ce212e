#pragma once
// The classes behind makeWebkitEngine. Only src/web/webkit/ sees them.
#include <webkit/webkit.h>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/web_engine.h"
#include "web/webkit/js_json.h"

namespace orv::wk {

WebError toWebError(const GError* error);
LoadProblem problemOf(const GError* error);
// Scheme and registrable domain (the host itself for an address); "" without a host.
std::string siteOfUrl(const std::string& url);
NavigationResponse toResponse(WebKitURIResponse* response, bool canShow, bool mainFrame);

class WebkitStore : public WebStore {
public:
  WebkitStore(WebKitNetworkSession* session, std::string identifier, bool persistent);
  ~WebkitStore() override;

  std::string identifier() const override { return identifier_; }
  bool persistent() const override { return persistent_; }
  void allCookies(std::function<void(std::vector<Cookie>)> done) override;
  void setCookie(const Cookie& cookie, std::function<void(bool)> done) override;
  ObserverId observeCookies(std::function<void()> changed) override;
  void removeObserver(ObserverId id) override;
  void removeAllData(std::function<void(bool)> done) override;
  void setTrackingPrevention(bool enabled) override;

  WebKitNetworkSession* session() const { return session_; }

private:
  static void cookiesChanged(WebKitCookieManager*, gpointer self);
  static void downloadStarted(WebKitNetworkSession*, WebKitDownload*, gpointer self);

  WebKitNetworkSession* session_;
  std::string identifier_;
  bool persistent_;
  std::map<ObserverId, std::function<void()>> observers_;
  ObserverId nextObserver_ = 0;
};

class WebkitDownload : public Download, public std::enable_shared_from_this<WebkitDownload> {
public:
  explicit WebkitDownload(WebKitDownload* download);
  ~WebkitDownload() override;
  // Keeps itself alive until the engine's last word on it.
  void start();

  std::uintptr_t id() const override { return reinterpret_cast<std::uintptr_t>(download_); }
  std::string url() const override;
  std::string destination() const override { return destination_; }
  void setDelegate(std::weak_ptr<DownloadDelegate> delegate) override { delegate_ = std::move(delegate); }
  void cancel() override { webkit_download_cancel(download_); }

private:
  static gboolean onDecideDestination(WebKitDownload*, const char* suggested, gpointer self);
  static void onFailed(WebKitDownload*, GError* error, gpointer self);
  static void onFinished(WebKitDownload*, gpointer self);

  WebKitDownload* download_;
  std::weak_ptr<DownloadDelegate> delegate_;
  std::string destination_;
  bool failed_ = false;
  std::shared_ptr<WebkitDownload> self_;
};

// The views that live in one web process. The engine gives a page of another site a process of
// its own, so a view that shows another site than its group leaves the group.
struct ProcessGroup {
  int views = 0;
  std::string site;  // scheme and registrable domain of the pages in it; "" before the first
};

class WebkitView : public WebView {
public:
  WebkitView(WebViewConfig config, std::weak_ptr<WebViewDelegate> delegate);
  ~WebkitView() override;
  // Signals and content mirroring; separate from the constructor because they need
  // weak_from_this. With `related`, the view goes into its web process (and its network
  // session); else into `context` with the store's session.
  void start(WebkitView* related, WebKitWebContext* context);

  const WebViewConfig& config() const override { return config_; }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override { delegate_ = std::move(delegate); }
  void load(const std::string& url, std::optional<double> timeoutSeconds) override;
  void loadHtml(const std::string& html, const std::string& baseUrl) override;
  void reload() override;
  void reloadFromOrigin() override;
  void stop() override { webkit_web_view_stop_loading(view_); }
  bool isLoading() const override { return webkit_web_view_is_loading(view_); }
  std::string url() const override;
  std::string title() const override;
  void showFailurePage(const std::string& html, const FailedLoad& failed) override;
  std::optional<FailedLoad> failedLoad() const override { return failure_; }
  double zoom() const override { return webkit_web_view_get_zoom_level(view_); }
  void setZoom(double zoom) override { webkit_web_view_set_zoom_level(view_, zoom); }
  using WebView::evaluate;
  void evaluate(const std::string& script, const std::string& world, ScriptDone done) override;
  void evaluateInFrame(const FrameHandle& frame, const std::string& script, ScriptDone done) override;
  void endProcess() override;

  WebKitWebView* widget() const { return view_; }
  void downloadStarted(WebKitDownload* download);

private:
  // One frame agent (a frame in one world).
  struct Agent {
    std::string world;
    bool main = false;
    std::string url;
    double lastSeen = 0;
    WebKitScriptMessageReply* reply = nullptr;  // the poll we hold, if any
    JSCContext* context = nullptr;              // where replies are built
    double heldSince = 0;
    std::deque<std::pair<std::uint64_t, std::string>> commands;  // id, script
  };
  struct PendingEval {
    std::string token;
    double since = 0;
    ScriptDone done;
  };

  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
  void syncContent();
  void followSite();
  std::string agentName(const std::string& world);
  void onUserMessage(const std::string& name, JSCValue* value);
  void onAgentMessage(const std::string& world, JSCValue* value, WebKitScriptMessageReply* reply);
  void onWindowOpen(JSCValue* value);
  void send(Agent& agent);
  void answerPoll(Agent& agent, const Json& value);
  void sweep();
  // Ends evaluation `id`; with `from`, only when that agent was the one asked.
  void finishEval(std::uint64_t id, ScriptResult result, const std::string* from = nullptr);
  WindowFeatures takeWindowFeatures(WebKitNavigationAction* action);

  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer);
  static gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char*, GError*, gpointer);
  static void onTitle(WebKitWebView*, GParamSpec*, gpointer);
  static GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction*, gpointer);
  static void onReadyToShow(WebKitWebView*, gpointer);
  static void onClose(WebKitWebView*, gpointer);
  static gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer);
  static gboolean onFileChooser(WebKitWebView*, WebKitFileChooserRequest*, gpointer);
  static void onProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer);

  WebViewConfig config_;
  std::weak_ptr<WebViewDelegate> delegate_;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* manager_ = nullptr;
  std::shared_ptr<ProcessGroup> group_;
  bool endedProcess_ = false;  // endProcess ended it: the termination is no crash
  UserContent::ListenerId contentListener_ = 0;
  std::map<std::string, gulong> userHandlers_;   // name -> signal handler on manager_
  std::map<std::string, std::string> agentNames_;  // world -> agent handler name
  std::map<std::string, gulong> agentHandlers_;  // agent handler name -> signal handler
  std::map<std::string, Agent> agents_;          // token -> agent
  std::map<std::uint64_t, PendingEval> evals_;
  std::uint64_t nextEval_ = 0;
  guint sweepSource_ = 0;
  guint timeoutSource_ = 0;
  bool committed_ = false;
  bool failed_ = false;
  bool timedOut_ = false;
  // The failure page shown in place of a page that did not open, until another page commits.
  std::optional<FailedLoad> failure_;
  bool failurePending_ = false;  // its load was asked for and has not started
  bool inFailurePage_ = false;   // the load under way is the failure page's own
  std::deque<bool> downloadKinds_;  // fromResponse, per Download answer not yet started
  std::optional<std::pair<std::string, double>> openFeatures_;  // window.open's text, when
};

}  // namespace orv::wk
