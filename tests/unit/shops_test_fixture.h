#pragma once
// A ShopMonitor on the fake engine, a recording backend window, user defaults in a temporary
// folder and virtual time, with the service link of a launched delegate.
#include <glib.h>

#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_fakes.h"
#include "engine/shop_monitor.h"
#include "fakes/fake_keyring.h"
#include "fakes/fake_web.h"
#include "vault/pw_vault.h"
#include "web/page_scripts.h"
#include "util/url.h"

namespace orv::test {

struct WindowRecord {
  BarsModel bars;
  std::string stateLine;
  std::string title, subtitle;
  std::map<const WebView*, bool> active;  // views in the window and whether shown
  bool visible = false, miniaturized = false, key = false;
  int presented = 0, orderedBack = 0, draws = 0;
  std::vector<std::string> alerts;
  std::vector<std::pair<Question, std::function<void(bool)>>> questions;
  std::vector<std::pair<AddTabDialog, std::function<void(std::optional<AddTabAnswer>)>>> addDialogs;
  std::vector<std::pair<std::vector<MenuItem>, std::function<void(int)>>> menus;
  // Pages' dialogs, each waiting for the test to answer.
  std::vector<std::pair<std::string, std::function<void()>>> pageAlerts;
  std::vector<std::pair<std::string, std::function<void(bool)>>> pageConfirms;
  std::vector<std::pair<bool, std::function<void(std::optional<std::vector<std::string>>)>>> fileChoosers;
  BackendWindowEvents events;
  std::string autosaveName;
};

class RecordingWindow : public BackendWindow {
public:
  explicit RecordingWindow(WindowRecord& r) : r_(r) {}
  void draw(const BarsModel& model) override {
    r_.bars = model;
    r_.stateLine = model.stateLine;
    ++r_.draws;
  }
  void setStateLine(const std::string& text) override { r_.stateLine = text; }
  void setTitles(const std::string& title, const std::string& subtitle) override {
    r_.title = title;
    r_.subtitle = subtitle;
  }
  void addWeb(WebView& view) override { r_.active[&view] = false; }
  void removeWeb(WebView& view) override { r_.active.erase(&view); }
  void setActive(WebView& view, bool active) override { r_.active[&view] = active; }
  void autosaveSize(const std::string& name, std::shared_ptr<UserDefaults>) override { r_.autosaveName = name; }
  bool visible() const override { return r_.visible; }
  bool miniaturized() const override { return r_.miniaturized; }
  bool isKey() const override { return r_.key; }
  void present() override {
    ++r_.presented;
    r_.visible = true;
  }
  void orderBackAndMiniaturize() override {
    ++r_.orderedBack;
    r_.miniaturized = true;
  }
  void alert(const std::string& text) override { r_.alerts.push_back(text); }
  void ask(const Question& q, std::function<void(bool)> done) override { r_.questions.emplace_back(q, std::move(done)); }
  void pageAlert(const std::string& message, std::function<void()> done) override {
    r_.pageAlerts.emplace_back(message, std::move(done));
  }
  void pageConfirm(const std::string& message, std::function<void(bool)> done) override {
    r_.pageConfirms.emplace_back(message, std::move(done));
  }
  void chooseFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) override {
    r_.fileChoosers.emplace_back(multiple, std::move(done));
  }
  void askAddTab(const AddTabDialog& d, std::function<void(std::optional<AddTabAnswer>)> done) override {
    r_.addDialogs.emplace_back(d, std::move(done));
  }
  void popUpMenu(const std::string&, const std::vector<MenuItem>& items, std::function<void(int)> chosen) override {
    r_.menus.emplace_back(items, std::move(chosen));
  }

private:
  WindowRecord& r_;
};

class ShopFixture : public DelegateFixture {
public:
  ShopFixture() : engine(std::make_shared<FakeWebEngine>(scheduler)) {
    d = launch({"http://127.0.0.1:9/", dir.str()});
    http.answer(0, 200, "{}");
    defaults = std::make_shared<UserDefaults>(dir.path() / "defaults.json");
  }

  // Attaches the platform; preferences written before this are what the monitor starts with.
  ShopMonitor& monitor() {
    if (!attached) {
      ShopPlatform p;
      p.scheduler = &scheduler;
      p.engine = engine;
      p.defaults = defaults;
      p.makeWindow = [this](BackendWindowEvents events) {
        ++windowsMade;
        win.events = std::move(events);
        return std::make_unique<RecordingWindow>(win);
      };
      p.alert = [this](const std::string& text) { loneAlerts.push_back(text); };
      p.unixTime = [this] { return unixNow; };
      p.localTime = [this] { return local; };
      p.newUuid = [this] { return "00000000-0000-4000-8000-" + std::string(11, '0') + std::to_string(++uuids % 10); };
      // A stand-in hook; every other script is the program's own.
      p.pageScript = [](const std::string& name) { return fixtureScript(name); };
      if (withVault) {
        keyring = std::make_shared<FakeKeyring>(scheduler);
        vault = PwVault::make({keyring, &scheduler, [this] { return unixNow; },
                               [](const std::string& name) { return fixtureScript(name); }});
        p.vault = vault;
      }
      p.holdAwake = [this](const std::string& reason) {
        awakeHolds.push_back(reason);
        return static_cast<std::uint64_t>(awakeHolds.size());
      };
      p.releaseAwake = [this](std::uint64_t token) { awakeReleased.push_back(token); };
      p.shareWebProcesses = shareWebProcesses;
      d->attachMonitor(std::move(p));
      attached = true;
    }
    return *d->monitor;
  }
  // The scripts the monitor and the vault get: a stand-in capture hook, and stand-ins for the
  // vault's scripts where the program has none of its own yet.
  static std::string fixtureScript(const std::string& name) {
    if (name == "capture_hook.js") return "/*hook*/";
    std::string own = pageScript(name);
    if (!own.empty() || !name.starts_with("vault_")) return own;
    return name == "vault_login_text.js" || name == "vault_why.js" || name == "vault_capture.js"
               ? "/*" + name + "*/"
               : "(function(){/*" + name + "*/})";
  }
  std::shared_ptr<FakeWebView> fake(const std::string& key) {
    auto& webs = monitor().webState.webs;
    auto it = webs.find(key);
    return it == webs.end() ? nullptr : std::static_pointer_cast<FakeWebView>(it->second);
  }
  std::vector<std::string> logLines() {
    std::vector<std::string> out;
    for (const auto* s : to("/api/native/log")) {
      const std::string& url = s->request.url;
      if (url.find("/api/native/log?msg=") == std::string::npos) continue;
      char* decoded = g_uri_unescape_string(url.substr(url.find("msg=") + 4).c_str(), nullptr);
      out.emplace_back(decoded ? decoded : "");
      g_free(decoded);
    }
    return out;
  }
  // Every log line but the cookie watch's, which reports as soon as the main loop turns.
  std::vector<std::string> logLinesBesidesCookieWatch() {
    std::vector<std::string> out;
    for (auto& line : logLines())
      if (!line.starts_with("抖店登录凭证")) out.push_back(std::move(line));
    return out;
  }
  // Answers the newest unanswered request to `path` (none: fails it); false when there is none.
  bool reply(const std::string& path, std::optional<std::string> body) {
    for (std::size_t i = http.sent.size(); i-- > 0;) {
      auto& s = http.sent[i];
      if (s.answered || Url::parse(s.request.url)->path() != path) continue;
      if (body) http.answer(i, 200, *body);
      else http.fail(i);
      scheduler.runDue();
      return true;
    }
    return false;
  }
  std::vector<Json> bodiesTo(const std::string& path) {
    std::vector<Json> out;
    for (const auto* s : to(path)) out.push_back(Json::parse(s->request.body.value_or("null")));
    return out;
  }
  std::set<std::string> stored(const char* key) { return readKeySet(defaults->get(key)); }

  std::shared_ptr<AppDelegate> d;
  std::shared_ptr<FakeWebEngine> engine;
  std::shared_ptr<UserDefaults> defaults;
  WindowRecord win;
  int windowsMade = 0;
  double unixNow = 1700000000.123;
  LocalTime local{2024, 3, 5, 12};
  int uuids = 0;
  bool attached = false;
  bool shareWebProcesses = true;  // set before monitor()
  // Set before monitor() for a monitor with a password vault on a fake keyring.
  bool withVault = false;
  std::shared_ptr<FakeKeyring> keyring;
  std::shared_ptr<PwVault> vault;
  std::vector<std::string> loneAlerts;  // alerts shown without the shop backend window
  std::vector<std::string> awakeHolds;     // reasons, a token is the position + 1
  std::vector<std::uint64_t> awakeReleased;
};

}  // namespace orv::test
