#pragma once
// Shared pieces of the engine tests: the main loop, two loopback origins, a recording delegate.
#include <glib.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fakes/spin.h"
#include "web/web_engine.h"

namespace orv::test {

// An HTTP server on 127.0.0.1 at a free port, serving from its own thread.
class LocalServer {
public:
  LocalServer() {
    server.set_keep_alive_timeout(1);  // stop() waits for open connections
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LocalServer() {
    server.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return origin() + path; }
  int port() const { return port_; }

  httplib::Server server;

private:
  int port_ = 0;
  std::thread thread_;
};

// Records what a web view tells its owner; answers as the test sets.
class Recorder : public WebViewDelegate {
public:
  std::vector<NavigationAction> actions;
  std::vector<NavigationResponse> responses;
  std::vector<std::string> events;  // "started", "committed", "finished", "failed", ...
  std::vector<WebError> errors;
  std::vector<std::pair<NavigationAction, WindowFeatures>> windowRequests;
  std::vector<std::shared_ptr<Download>> downloads;
  std::shared_ptr<DownloadDelegate> downloadDelegate;  // given to every download
  std::function<Policy(const NavigationAction&)> onAction;
  std::function<Policy(const NavigationResponse&)> onResponse;
  std::function<std::shared_ptr<WebView>(const WebViewConfig&)> onCreate;
  int finished = 0;
  int closed = 0;
  int crashes = 0;
  int readyToShowCount = 0;

  Policy decideNavigation(WebView&, const NavigationAction& action) override {
    actions.push_back(action);
    return onAction ? onAction(action) : Policy::Allow;
  }
  Policy decideResponse(WebView& view, const NavigationResponse& response) override {
    responses.push_back(response);
    return onResponse ? onResponse(response) : WebViewDelegate::decideResponse(view, response);
  }
  void loadStarted(WebView&) override { events.push_back("started"); }
  void loadCommitted(WebView&) override { events.push_back("committed"); }
  void loadFinished(WebView&) override {
    events.push_back("finished");
    ++finished;
  }
  void provisionalLoadFailed(WebView&, const WebError& e) override {
    events.push_back("provisional-failed");
    errors.push_back(e);
  }
  void loadFailed(WebView&, const WebError& e) override {
    events.push_back("failed");
    errors.push_back(e);
  }
  std::shared_ptr<WebView> createWebView(WebView&, const WebViewConfig& config, const NavigationAction& action,
                                         const WindowFeatures& features) override {
    windowRequests.emplace_back(action, features);
    return onCreate ? onCreate(config) : nullptr;
  }
  void readyToShow(WebView&) override { ++readyToShowCount; }
  void webViewDidClose(WebView&) override { ++closed; }
  void webProcessCrashed(WebView&) override { ++crashes; }
  void didBecomeDownload(WebView&, const std::shared_ptr<Download>& download, bool) override {
    downloads.push_back(download);
    if (downloadDelegate) download->setDelegate(downloadDelegate);
  }
};

// Loads a URL and waits for it to finish; false on time-out.
// A view's first load starts its web process, which on a machine busy with other tests can take
// well over the usual wait.
inline bool loadAndWait(WebView& view, Recorder& recorder, const std::string& url) {
  const int before = recorder.finished;
  view.load(url);
  return spinUntil([&] { return recorder.finished > before; }, 30.0);
}

// Evaluates in the main frame and waits for the answer.
inline ScriptResult evaluateAndWait(WebView& view, const std::string& script, const std::string& world = "") {
  std::optional<ScriptResult> result;
  view.evaluate(script, world, [&](ScriptResult r) { result = std::move(r); });
  if (!spinUntil([&] { return result.has_value(); })) return ScriptResult{false, nullptr, "no answer"};
  return *result;
}

inline void ensureGtk() {
  static bool done = false;
  if (!done) {
    gtk_init();
    done = true;
  }
}

// Runs the current test again in a fresh process of this binary with `name`=`value` in its
// environment, and fails when it fails: what a restart of the program looks like to the engine.
inline void rerunThisTestInAChild(const char* name, const std::string& value) {
  const std::string filter = std::string("--gtest_filter=") +
                             ::testing::UnitTest::GetInstance()->current_test_suite()->name() + "." +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
  gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>(filter.c_str()), nullptr};
  gchar** envp = g_environ_setenv(g_get_environ(), name, value.c_str(), TRUE);
  gchar* out = nullptr;
  gint status = -1;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, nullptr,
                           &status, nullptr));
  g_strfreev(envp);
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << out;
  g_free(out);
}

}  // namespace orv::test
