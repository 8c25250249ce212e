#pragma once
// A web engine for unit tests. The test scripts what the pages do: which URL a view shows and
// when its load finishes, what an evaluation answers, which messages arrive, which policies and
// new windows are asked for. Answers go through the scheduler (never inside the call), so a
// VirtualScheduler's runDue() delivers them.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/scheduler.h"
#include "web/web_engine.h"

namespace orv::test {

class FakeStore : public WebStore {
public:
  FakeStore(Scheduler& scheduler, std::string identifier, bool persistent)
      : scheduler_(scheduler), identifier_(std::move(identifier)), persistent_(persistent) {}

  std::string identifier() const override { return identifier_; }
  bool persistent() const override { return persistent_; }
  void allCookies(std::function<void(std::vector<Cookie>)> done) override;
  void setCookie(const Cookie& cookie, std::function<void(bool)> done) override;
  ObserverId observeCookies(std::function<void()> changed) override;
  void removeObserver(ObserverId id) override { observers_.erase(id); }
  void removeAllData(std::function<void(bool)> done) override;
  void setTrackingPrevention(bool enabled) override { trackingPrevention = enabled; }

  // As a page or the server would change them: observers are told.
  void changeCookies(std::vector<Cookie> now);

  std::vector<Cookie> cookies;
  std::optional<bool> trackingPrevention;  // none until set
  int removals = 0;

private:
  void tell();
  Scheduler& scheduler_;
  std::string identifier_;
  bool persistent_;
  std::map<ObserverId, std::function<void()>> observers_;
  ObserverId next_ = 0;
};

class FakeWebView : public WebView {
public:
  FakeWebView(Scheduler& scheduler, WebViewConfig config, std::weak_ptr<WebViewDelegate> delegate)
      : scheduler_(scheduler), config_(std::move(config)), delegate_(std::move(delegate)) {}

  const WebViewConfig& config() const override { return config_; }
  void setDelegate(std::weak_ptr<WebViewDelegate> delegate) override { delegate_ = std::move(delegate); }
  void load(const std::string& url, std::optional<double> timeoutSeconds) override;
  void loadHtml(const std::string& html, const std::string& baseUrl) override;
  void reload() override;
  void reloadFromOrigin() override;
  void stop() override {
    ++stops;
    loading = false;
  }
  bool isLoading() const override { return loading; }
  std::string url() const override { return failure ? "" : currentUrl; }
  std::string title() const override { return currentTitle; }
  double zoom() const override { return zoomLevel; }
  void setZoom(double zoom) override { zoomLevel = zoom; }
  using WebView::evaluate;
  void evaluate(const std::string& script, const std::string& world, ScriptDone done) override;
  void evaluateInFrame(const FrameHandle& frame, const std::string& script, ScriptDone done) override;
  void endProcess() override { ++processEnds; }
  void showFailurePage(const std::string& html, const FailedLoad& failed) override {
    failurePages.push_back(html);
    failure = failed;
  }
  std::optional<FailedLoad> failedLoad() const override { return failure; }

  // ---- what the test drives ----
  // The page finished loading `url` (the load started, committed and finished); a failure
  // page it showed is gone.
  void finishLoad(const std::string& url, const std::string& title = "");
  void failLoad(const WebError& error, bool provisional = true);
  void setTitle(const std::string& title);
  // A page script posts to handler `name` from a frame; false when no such handler.
  bool deliver(const std::string& name, const Json& body, FrameInfo frame = {true, "", {}});
  Policy askNavigation(const NavigationAction& action);
  Policy askResponse(const NavigationResponse& response);
  // A page asks for a window; answers what the delegate made of it.
  std::shared_ptr<WebView> requestWindow(const NavigationAction& action, const WindowFeatures& features);
  void closeByPage();
  // The web process crashed: the page is gone until the next load.
  void crashProcess();
  std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }

  // Scripted answers: by exact script text first, then `answer`, else null.
  std::map<std::string, ScriptResult> answers;
  std::function<ScriptResult(const std::string& script, const std::string& world)> answer;
  // Evaluations are kept unanswered (a script that never finishes) while set.
  bool holdAnswers = false;
  std::vector<ScriptDone> held;

  // ---- what the test inspects ----
  struct Evaluation {
    std::string script;
    std::string world;
    std::optional<FrameHandle> frame;  // set for evaluateInFrame
  };
  std::vector<Evaluation> evaluations;
  std::vector<std::string> loads;  // URLs asked for, in order
  std::vector<std::optional<double>> loadTimeouts;
  std::vector<std::pair<std::string, std::string>> htmlLoads;  // html, base URL
  std::string currentUrl, currentTitle;
  bool loading = false;
  double zoomLevel = 1.0;
  int reloads = 0, originReloads = 0, stops = 0, processEnds = 0;
  std::vector<std::string> failurePages;  // the HTML of every failure page shown
  std::optional<FailedLoad> failure;      // the one shown now

private:
  Scheduler& scheduler_;
  WebViewConfig config_;
  std::weak_ptr<WebViewDelegate> delegate_;
};

class FakeWebEngine : public WebEngine {
public:
  explicit FakeWebEngine(Scheduler& scheduler) : scheduler_(scheduler) {}

  std::shared_ptr<WebStore> defaultStore() override;
  std::shared_ptr<WebStore> store(const std::string& identifier) override;
  std::shared_ptr<WebStore> nonPersistentStore() override;
  std::shared_ptr<WebView> createView(WebViewConfig config, std::weak_ptr<WebViewDelegate> delegate) override;
  // Scheme and the host's last two labels: enough for the test hosts.
  std::string siteOf(const std::string& url) const override;

  std::shared_ptr<FakeStore> fakeStore(const std::string& identifier);  // "" = default
  // Every view made, in order (held weakly: the owners keep them).
  std::vector<std::weak_ptr<FakeWebView>> views;
  std::shared_ptr<FakeWebView> lastView() const { return views.empty() ? nullptr : views.back().lock(); }

private:
  Scheduler& scheduler_;
  std::map<std::string, std::shared_ptr<FakeStore>> stores_;
  int ephemeral_ = 0;
};

// The scripts of a view's content as installed, for assertions.
inline bool hasScript(const UserContent& content, const std::string& source) {
  for (const auto& s : content.scripts())
    if (s.source == source) return true;
  return false;
}

}  // namespace orv::test
