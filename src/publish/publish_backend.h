#pragma once
// The content-publishing back office: the service's content accounts (Douyin, Xiaohongshu,
// WeChat Channels, Toutiao, Weibo), each logged in in a web view and website data store of its
// own, in a window of their own; the login reports of those accounts; and the runner of the
// service's publish steps in them.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scheduler.h"
#include "platform/user_defaults.h"
#include "publish/publish_model.h"
#include "publish/publish_window.h"
#include "service/log_message.h"
#include "service/service_link.h"
#include "guards/popup_windows.h"
#include "web/web_engine.h"

namespace orv {

class PwVault;

// What PublishBackend needs from the rest of the program. Unit tests use fakes and virtual time.
struct PublishPlatform {
  // The native API; gone with its owner, after which requests get no reply.
  std::weak_ptr<ServiceLink> link;
  Scheduler* scheduler = nullptr;  // none: nothing is timed, the runner never starts
  std::shared_ptr<WebEngine> engine;  // none: no account web views
  std::shared_ptr<UserDefaults> defaults;
  std::function<std::unique_ptr<PublishWindow>(PublishWindowEvents)> makeWindow;
  // A one-button message on its own, for when the window does not exist.
  std::function<void(const std::string& text)> alert;
  // The process's password vault; unset: no passwords are captured or filled.
  std::shared_ptr<PwVault> vault;
  // A page script of the program's resources by file name; "" when there is none.
  std::function<std::string(const std::string&)> pageScript;
  // Sized new-window requests of its pages; unset: no popups.
  PopupOpener openPopup;
};

class PublishBackend : public WebViewDelegate, public std::enable_shared_from_this<PublishBackend> {
public:
  static constexpr double refreshEvery = 60;  // s, the account list
  static constexpr double pollEvery = 3;      // s, the runner's idle poll
  static constexpr double loadTimeout = 60;   // s
  static constexpr double stepDelay = 2;      // s between loading and a step's script
  // A step whose script has not answered by then is reported with an error, so that one page
  // that hangs does not stop publishing for good.
  static constexpr double stepScriptLimit = 120;
  static constexpr std::string_view autosaveName = "OrvanePublishBackend";
  // The isolated world step scripts run in.
  static constexpr std::string_view stepWorld = "orvpub";

  // Hands the backend the service link, its engine, window maker and clock, right after
  // construction; without a scheduler nothing is timed.
  void attach(PublishPlatform p) { platform = std::move(p); }

  // The native-API call; none at once once the service link is gone.
  void request(std::string_view path, std::string_view method = "GET",
               std::optional<Json> body = std::nullopt, ReplyHandler done = nullptr);
  void log(std::string_view message);

  // ---- The window and its accounts ----
  // Shows the publishing window, on the account `key` when one is given.
  void show(std::optional<std::string> key = std::nullopt);
  // Fetches the account list and applies it; `done` runs afterwards, reply or not.
  void sync(std::function<void()> done = nullptr);
  void apply(const pub::Status& status);
  void open(const std::string& key);
  void pickPlat(const std::string& code);
  const pub::Account* acc(const std::string& key) const { return pub::find(accounts, key); }
  std::string plat(const std::string& key) const;
  void rebuild();
  void updateLabel();
  void addAccount();
  void tick();
  void say(const std::string& text);
  void ensureWindow();
  PublishWindow* win() const { return window.get(); }

  // ---- Account web views and login reports ----
  // The account's web view, made on first use; none without an engine or such an account.
  std::shared_ptr<WebView> web(const std::string& key);
  std::string keyOf(const WebView* view) const;
  void reloadCurrent();
  // Measures the account's login state and reports "need" or "ok"; an unclear page is
  // measured twice more before giving up.
  void report(WebView& view, int tries = 0);

  Policy decideNavigation(WebView& view, const NavigationAction& action) override;
  void loadFinished(WebView& view) override;
  std::shared_ptr<WebView> createWebView(WebView& view, const WebViewConfig& config, const NavigationAction& action,
                                         const WindowFeatures& features) override;
  void runAlert(WebView& view, const std::string& message, std::function<void()> done) override;
  void runConfirm(WebView& view, const std::string& message, std::function<void(bool)> done) override;
  // Answered with the files the service prepared for the account, else with the user's choice.
  void runOpenPanel(WebView& view, bool allowsMultiple,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override;

  // ---- The publish step runner ----
  void startRunner();
  // One exchange with the service: an idle poll without a report, else a step's report.
  void runPoll(std::optional<Json> report = std::nullopt);

  PublishPlatform platform;
  std::unique_ptr<PublishWindow> window;
  std::map<std::string, std::shared_ptr<WebView>> webs;
  std::vector<pub::Account> accounts;
  std::vector<pub::Platform> platforms;
  bool canLogin = true;
  std::string why;
  std::string current;
  std::string currentPlat;
  std::optional<Scheduler::TimerId> timer;
  bool runBusy = false;
  std::optional<Scheduler::TimerId> runTimer;

private:
  void added(const Reply& reply);
  void step(const Json& reply);
  void runStep(const std::string& key, const std::string& js);
  void stepFinished(std::uint64_t id, const std::string& key, const ScriptResult& result);
  void chooseFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done);
  std::uint64_t stepId = 0;  // the step whose script is awaited; a late answer of another is dropped
};

}  // namespace orv
