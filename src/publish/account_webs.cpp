// One web view per content account, on the account's own website data store; its login
// reports, and its page events.
#include <glib.h>

#include <cctype>

#include "engine/shop_monitor.h"
#include "guards/nav_guard.h"
#include "guards/popup_windows.h"
#include "publish/publish_backend.h"
#include "service/endpoints.h"
#include "util/percent.h"
#include "util/url.h"
#include "vault/pw_vault.h"
#include "web/page_scripts.h"

namespace orv {
namespace {

constexpr std::int64_t settledText = 300;       // more text than this without login words: logged in
constexpr double recheckAfter[] = {3, 8};       // s, the second and third measurement of an unclear page
constexpr double vaultCheckAfter = 4;           // s after a page finished
constexpr const char* loginCheckWorld = "orvlogin";

std::string schemeOf(const std::string& url) {
  const auto colon = url.find(':');
  if (colon == std::string::npos) return "";
  std::string scheme = url.substr(0, colon);
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "";
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

std::shared_ptr<WebView> PublishBackend::web(const std::string& key) {
  if (auto it = webs.find(key); it != webs.end()) return it->second;
  const pub::Account* a = acc(key);
  if (!a || !platform.engine) return nullptr;

  WebViewConfig config;
  // Each account keeps its own cookie jar across restarts; without a usable identifier it gets
  // a jar that lasts only as long as the process.
  if (g_uuid_string_is_valid(a->store.c_str())) config.store = platform.engine->store(a->store);
  if (!config.store) config.store = platform.engine->nonPersistentStore();
  config.applicationName = ShopMonitor::uaSuffix();
  // Publishing steps run in accounts the user does not look at.
  config.keepRunningWhenHidden = true;
  config.content = platform.engine->makeUserContent();
  if (platform.vault) platform.vault->attach(*config.content);
  if (config.store) ShopMonitor::noITP(*config.store);

  auto view = platform.engine->createView(config, weak_from_this());
  if (!view) return nullptr;
  if (platform.vault) platform.vault->registerView(*view, key, "发布 · " + a->platformName + " · " + a->name);
  if (window) {
    window->addWeb(*view);
    window->setActive(*view, false);
  }
  webs[key] = view;
  return view;
}

std::string PublishBackend::keyOf(const WebView* view) const {
  for (const auto& [key, w] : webs)
    if (w.get() == view) return key;
  return "";
}

void PublishBackend::reloadCurrent() {
  auto it = webs.find(current);
  if (it == webs.end()) return;
  WebView& view = *it->second;
  if (!view.url().empty()) {
    view.reloadFromOrigin();
    return;
  }
  const pub::Account* a = acc(current);
  if (auto url = a ? Url::parse(a->url) : std::nullopt) view.load(url->str(), loadTimeout);
}

void PublishBackend::report(WebView& view, int tries) {
  const std::string key = keyOf(&view);
  if (key.empty() || view.url().empty()) return;
  const std::string check =
      platform.pageScript ? scriptCall(platform.pageScript("login_check.js"), Json::array()) : "";
  if (check.empty()) return;
  view.evaluate(check, loginCheckWorld, [self = weak_from_this(), weakView = view.weak_from_this(), tries](ScriptResult result) {
    auto s = self.lock();
    auto w = weakView.lock();
    if (!s || !w || !result.ok || !result.value.is_string()) return;
    auto measure = parseObject(result.value.get<std::string>());
    if (!measure) return;
    const std::string key = s->keyOf(w.get());
    if (key.empty()) return;  // the service dropped the account meanwhile
    const std::string url = w->url();
    const bool need = ShopMonitor::isLoginURL(url) || boolean(*measure, "login") == true;
    const std::string state = need ? "need" : integer(*measure, "len").value_or(0) > settledText ? "ok" : "unknown";

    if (state == "unknown") {
      if (tries < 2 && s->platform.scheduler)
        s->platform.scheduler->after(recheckAfter[tries], [self, weakView, tries] {
          auto s = self.lock();
          auto w = weakView.lock();
          if (s && w) s->report(*w, tries + 1);
        });
      return;
    }
    for (auto& a : s->accounts)
      if (a.key == key && a.state != state) {
        a.state = state;
        s->rebuild();
        break;
      }
    s->request(endpoints::siteLogin, "POST",
               Json{{"key", key}, {"state", state}, {"url", url}, {"text", ""}, {"hdr", Json::array()}});
    if (state == "ok" && s->platform.vault) s->platform.vault->check(*w);
  });
}

Policy PublishBackend::decideNavigation(WebView&, const NavigationAction& action) {
  const std::string scheme = schemeOf(action.url);
  // App-launch schemes and the like never leave an account's page.
  return scheme.empty() || NavGuard::isPageScheme(scheme) ? Policy::Allow : Policy::Cancel;
}

void PublishBackend::loadFinished(WebView& view) {
  report(view);
  if (!platform.scheduler) return;
  platform.scheduler->after(vaultCheckAfter, [self = weak_from_this(), weakView = view.weak_from_this()] {
    auto s = self.lock();
    auto w = weakView.lock();
    if (s && w && s->platform.vault) s->platform.vault->check(*w);
  });
}

std::shared_ptr<WebView> PublishBackend::createWebView(WebView& view, const WebViewConfig& config,
                                                       const NavigationAction& action, const WindowFeatures& features) {
  if (PopupWindows::isPopup(features)) {
    if (!platform.openPopup) return nullptr;
    return platform.openPopup(config, action, features, view, [self = weak_from_this()](const std::string& text) {
      if (auto s = self.lock()) s->log(text);
    });
  }
  // A link with a target opens where it was clicked: the account's login lives in this view.
  if (!action.url.empty()) view.load(action.url);
  return nullptr;
}

void PublishBackend::runAlert(WebView&, const std::string& message, std::function<void()> done) {
  if (window) window->pageAlert(message, std::move(done));
  else done();
}

void PublishBackend::runConfirm(WebView&, const std::string& message, std::function<void(bool)> done) {
  if (window) window->pageConfirm(message, std::move(done));
  else done(false);
}

void PublishBackend::chooseFiles(bool multiple, std::function<void(std::optional<std::vector<std::string>>)> done) {
  if (window) window->chooseFiles(multiple, std::move(done));
  else done(std::nullopt);
}

void PublishBackend::runOpenPanel(WebView& view, bool allowsMultiple,
                                  std::function<void(std::optional<std::vector<std::string>>)> done) {
  const std::string key = keyOf(&view);
  if (key.empty()) {
    chooseFiles(allowsMultiple, std::move(done));
    return;
  }
  // The page waits for exactly one answer, whatever becomes of the reply or this backend.
  request(std::string(endpoints::uploadFiles) + encodeQuery(key), "GET", std::nullopt,
          [self = weak_from_this(), allowsMultiple, done = std::move(done)](Reply reply) mutable {
            auto s = self.lock();
            if (!s) {
              done(std::nullopt);
              return;
            }
            auto files = reply ? ShopMonitor::preparedUploads(*reply) : std::vector<std::string>{};
            if (files.empty()) {
              s->chooseFiles(allowsMultiple, std::move(done));
              return;
            }
            if (!allowsMultiple) files.resize(1);
            done(std::move(files));
          });
}

}  // namespace orv
