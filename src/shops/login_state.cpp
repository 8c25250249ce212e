// Saving the stores' logins to their files and putting them back.
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "shops/login_files.h"
#include "util/background_writer.h"
#include "util/log.h"
#include "util/text.h"
#include "util/url.h"

namespace orv {
namespace {

constexpr std::string_view cookieFileName = "/.登录状态";
constexpr std::string_view qcSuffix = "-qianchuan";
constexpr mode_t fileMode = 0600;
// A saved Doudian login older than this is not put back on its own: the site has dropped it.
constexpr double staleAge = 43200;
constexpr double pendingLoadNet = 8;
constexpr double forceInterval = 1800;
// Cookies handed to a store per turn of the main loop, so that a big restore never stalls it.
constexpr std::size_t handOverBatch = 50;

std::string joined(const std::vector<std::string>& names) {
  if (names.empty()) return "无";
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : "、") + n;
  return out;
}

std::string lastComponent(const std::string& file) {
  return std::filesystem::path(file).filename().string();
}

// The label of a domain before its top-level part: "jinritemai" of "jinritemai.com".
std::string mainLabel(std::string_view domain) {
  auto dot = domain.rfind('.');
  return std::string(dot == std::string_view::npos ? domain : domain.substr(0, dot));
}

// Cookies waiting to be handed to a store, a batch per turn of the main loop; `done` runs once
// the store has confirmed every one of them.
struct HandOver {
  std::weak_ptr<WebStore> store;
  std::vector<Cookie> cookies;
  std::size_t next = 0;
  std::size_t unconfirmed = 0;
  std::function<void()> done;

  void finishIfComplete() {
    if (next < cookies.size() || unconfirmed > 0) return;
    if (auto d = std::move(done)) {
      done = nullptr;
      d();
    }
  }
};

void handOverBatchOf(const std::shared_ptr<HandOver>& h, Scheduler* scheduler) {
  auto store = h->store.lock();
  if (!store) return;
  const std::size_t end = std::min(h->cookies.size(), h->next + handOverBatch);
  for (; h->next < end; ++h->next) {
    ++h->unconfirmed;
    store->setCookie(h->cookies[h->next], [h](bool) {
      --h->unconfirmed;
      h->finishIfComplete();
    });
  }
  if (h->next < h->cookies.size()) {
    if (scheduler) scheduler->after(0, [h, scheduler] { handOverBatchOf(h, scheduler); });
    else handOverBatchOf(h, scheduler);
  }
}

}  // namespace

// ---- File names ----

std::string ShopMonitor::cookieFile() const {
  auto link = shop.link.lock();
  if (!link || link->dataDir().empty()) return {};
  return link->dataDir() + std::string(cookieFileName);
}

std::string ShopMonitor::qcCookieFile() const {
  const std::string base = cookieFile();
  if (base.empty()) return {};
  return logins::qcFileName(base + std::string(qcSuffix), accounts.shopName);
}

std::string ShopMonitor::ownCookieFile(const std::string& key, const std::string& storeId) const {
  if (auto it = accounts.shopCookie.find(key); it != accounts.shopCookie.end() && logins::exists(it->second))
    return it->second;
  const std::string base = cookieFile();
  if (base.empty()) return {};
  return base + "-" + storeId;
}

// ---- Saving ----

void ShopMonitor::saveCookies(const std::shared_ptr<WebStore>& store, const std::string& file,
                              const std::optional<std::vector<std::string>>& domains) {
  auto link = shop.link.lock();
  if (!link || link->dataDir().empty() || !store || file.empty()) return;
  store->allCookies([self = weak_from_this(), file,
                     domains = domains.value_or(catalog::keepDomains())](std::vector<Cookie> cookies) {
    if (!self.lock()) return;
    // Built on the writer's thread: a couple of thousand cookies take the main loop tens of
    // milliseconds to turn into text. An empty selection keeps the file that is there.
    fileWriter().write(
        file,
        [cookies = std::move(cookies), domains = std::move(domains)] { return logins::fileText(cookies, domains); },
        fileMode);
  });
}

void ShopMonitor::saveCookies() {
  if (!shop.engine) return;
  auto state = [this](const std::string& key) {
    auto it = ui.siteStates.find(key);
    return it == ui.siteStates.end() ? std::string() : it->second;
  };
  auto viewOf = [this](const std::string& key) -> std::shared_ptr<WebView> {
    auto it = webState.webs.find(key);
    return it == webState.webs.end() ? nullptr : it->second;
  };
  const std::string base = cookieFile();
  if (base.empty()) return;
  auto defaultStore = shop.engine->defaultStore();
  const bool dyOK = fxgOK();

  if (dyOK) saveCookies(defaultStore, base, catalog::keepDomains());

  if (state(std::string(catalog::key::qianchuan)) == "ok")
    if (auto qc = viewOf(std::string(catalog::key::qianchuan))) {
      saveCookies(qc->store(), base + std::string(qcSuffix));
      if (!accounts.shopName.empty()) saveCookies(qc->store(), qcCookieFile());
    }

  for (const ExtraTab& x : tabs.extras) {
    if (!x.own || state(x.key) != "ok" || x.key.starts_with(catalog::key::pubPrefix)) continue;
    auto view = viewOf(x.key);
    if (!view) continue;
    auto recorded = accounts.shopCookie.find(x.key);
    saveCookies(view->store(), recorded != accounts.shopCookie.end() ? recorded->second : base + "-" + x.store);
  }

  if (dyOK && !accounts.shopName.empty())
    if (auto it = accounts.accountPaths.find(accounts.shopName); it != accounts.accountPaths.end())
      saveCookies(defaultStore, it->second, catalog::platDomains("dy"));

  for (const auto& [plat, path] : logins.platAccounts) {
    const catalog::Platform* p = catalog::platform(plat);
    if (!p || state(std::string(p->tab)) != "ok") continue;
    saveCookies(defaultStore, path, catalog::platDomains(plat));
  }
}

void ShopMonitor::saveDyNow() {
  if (!shop.engine) return;
  auto defaultStore = shop.engine->defaultStore();
  saveCookies(defaultStore, cookieFile(), catalog::keepDomains());
  if (accounts.shopName.empty()) return;
  if (auto it = accounts.accountPaths.find(accounts.shopName); it != accounts.accountPaths.end())
    saveCookies(defaultStore, it->second, catalog::platDomains("dy"));
}

void ShopMonitor::saveBeforeQuit() {
  bool loggedOut = true;
  if (auto it = webState.webs.find(std::string(catalog::key::doudian)); it != webState.webs.end() && it->second)
    if (auto url = Url::parse(it->second->url())) {
      const std::string host = asciiLower(url->host());
      loggedOut = asciiLower(url->path()).find("login") != std::string::npos || host.starts_with("passport") ||
                  !logins::endsWith(host, catalog::host::doudianMerchantDomain);
    }
  const std::string fxg(catalog::key::doudian);
  std::optional<std::string> was;
  if (auto it = ui.siteStates.find(fxg); it != ui.siteStates.end()) was = it->second;
  ui.siteStates[fxg] = loggedOut ? "need" : "ok";
  saveCookies();
  if (was) ui.siteStates[fxg] = *was;
  else ui.siteStates.erase(fxg);
  log(loggedOut ? "窗口程序退出前存了一次登录（抖店后台不在登录状态，抖店那份没存）"
                : "窗口程序退出前存了一次登录（含抖店）");
}

// ---- Restoring ----

void ShopMonitor::restoreCookies() {
  const std::string file = cookieFile();
  if (file.empty() || !shop.engine) return;
  // Nothing is being written yet: whatever temporary files are here were left by a killed run.
  const std::filesystem::path path(file);
  logins::removeLeftoverTemps(path.parent_path().string(), path.filename().string());
  restoreCookies(shop.engine->defaultStore(), file);
}

void ShopMonitor::restoreCookies(const std::shared_ptr<WebStore>& store, const std::string& file,
                                 bool force, std::function<void()> done) {
  logins::FileRead read = logins::readFile(file);
  if (read.state == logins::ReadState::damaged)
    logLine("login-state file unreadable or malformed, nothing restored from it: " + file);
  if (!store || read.state != logins::ReadState::ok) {
    if (done) done();
    return;
  }
  const bool defaultStore = store->identifier().empty();
  store->allCookies([self = weak_from_this(), weakStore = std::weak_ptr<WebStore>(store), file, force,
                     defaultStore, done = std::move(done),
                     read = std::move(read)](std::vector<Cookie> inStore) mutable {
    auto s = self.lock();
    if (!s) return;
    const double now = s->shop.unixTime ? s->shop.unixTime() : static_cast<double>(std::time(nullptr));
    std::set<std::string> present;
    for (const Cookie& c : inStore)
      if (!c.expires || *c.expires >= now) present.insert(c.name + "|" + c.domain + "|" + c.path);

    const double age = read.modified ? now - *read.modified : 0;
    const bool stale = !force && age > staleAge && defaultStore;
    if (stale)
      s->log("抖店登录凭证：存下的「" + lastComponent(file) + "」是 " +
             std::to_string(static_cast<long long>(age / 3600)) +
             " 小时前的，太旧，这次不装回抖店凭证（其他平台照常装）");

    std::vector<std::string> installed, alreadyThere;
    auto h = std::make_shared<HandOver>();
    h->store = weakStore;
    h->done = std::move(done);
    for (const Json& entry : read.entries) {
      auto cookie = logins::fromEntry(entry);
      if (!cookie) continue;
      if (stale && (logins::endsWith(cookie->domain, catalog::host::doudianMerchantDomain) ||
                    logins::endsWith(cookie->domain, catalog::host::doudianDomain)))
        continue;
      const bool credential = logins::isDyCredential(cookie->name, cookie->domain);
      if (!force && present.count(cookie->name + "|" + cookie->domain + "|" + cookie->path)) {
        if (credential) alreadyThere.push_back(cookie->name);
        continue;
      }
      if (cookie->expires && *cookie->expires < now) continue;
      // A cookie the engine could not take at all.
      if (cookie->name.empty() || cookie->domain.empty()) continue;
      if (credential) installed.push_back(cookie->name);
      h->cookies.push_back(std::move(*cookie));
    }
    handOverBatchOf(h, s->shop.scheduler);
    h->finishIfComplete();  // nothing to hand over

    if (defaultStore && (!installed.empty() || !alreadyThere.empty()))
      s->log("抖店登录凭证装回（" + lastComponent(file) + "）：装了 " + joined(installed) +
             "；系统里已有、没动 " + joined(alreadyThere));
  });
}

void ShopMonitor::restoreOwn(const std::string& key, const std::shared_ptr<WebStore>& store,
                             const std::string& storeId, bool force, std::function<void()> done) {
  logins.restoring.insert(key);
  auto step = [self = weak_from_this(), key, weakStore = std::weak_ptr<WebStore>(store), storeId, force,
               done = std::move(done)]() mutable {
    auto s = self.lock();
    if (!s) return;
    auto finished = [self, key, done = std::move(done)] {
      auto m = self.lock();
      if (!m) return;
      m->logins.restoring.erase(key);
      if (auto it = m->logins.pendingLoad.find(key); it != m->logins.pendingLoad.end()) {
        const std::string url = it->second;
        m->logins.pendingLoad.erase(it);
        if (auto w = m->webState.webs.find(key); w != m->webState.webs.end() && w->second) w->second->load(url);
      }
      if (done) done();
    };
    s->restoreCookies(weakStore.lock(), s->ownCookieFile(key, storeId), force, std::move(finished));
  };
  if (accounts.shopCookie.count(key)) {
    step();
    return;
  }
  request(endpoints::shopTabs, "GET", std::nullopt,
          [self = weak_from_this(), step = std::move(step)](std::optional<Json> reply) mutable {
            auto s = self.lock();
            if (!s) return;
            if (reply)
              for (const Json& tab : objects(*reply, "tabs")) {
                auto k = text(tab, "key");
                auto path = text(tab, "cookie");
                if (k && path) s->accounts.shopCookie[*k] = *path;
              }
            step();
          });
}

void ShopMonitor::loadAfterRestore(const std::string& key, const std::shared_ptr<WebView>& view,
                                   const std::string& url) {
  if (!view) return;
  if (!logins.restoring.count(key) || !shop.scheduler) {
    view->load(url);
    return;
  }
  logins.pendingLoad[key] = url;
  // The restore may never finish (a store that does not answer): load the page anyway.
  shop.scheduler->after(pendingLoadNet, [self = weak_from_this(), key, weakView = std::weak_ptr<WebView>(view)] {
    auto s = self.lock();
    if (!s) return;
    auto it = s->logins.pendingLoad.find(key);
    if (it == s->logins.pendingLoad.end()) return;
    const std::string pending = it->second;
    s->logins.pendingLoad.erase(it);
    if (auto v = weakView.lock(); v && v->url().empty()) v->load(pending);
  });
}

bool ShopMonitor::forceRestoreIfLogin(const std::string& key) {
  if (key.starts_with(catalog::key::pubPrefix) || !shop.scheduler) return false;
  const ExtraTab* x = extra(key);
  if (!x || !x->own) return false;
  auto w = webState.webs.find(key);
  if (w == webState.webs.end() || !w->second) return false;
  auto entryUrl = Url::parse(x->url);
  if (!entryUrl) return false;
  const std::string host = asciiLower(entryUrl->host());
  for (auto domain : {catalog::host::doudianMerchantDomain, catalog::host::oceanEngine})
    if (host.find(mainLabel(domain)) != std::string::npos) return false;
  const double now = shop.scheduler->now();
  if (auto f = logins.forcedAt.find(key); f != logins.forcedAt.end() && now - f->second <= forceInterval)
    return false;
  auto path = accounts.shopCookie.find(key);
  if (path == accounts.shopCookie.end() || !logins::exists(path->second)) return false;

  logins.forcedAt[key] = now;
  const std::string name = label(tabs.tabLabels, key, "names").value_or(x->name);
  std::shared_ptr<WebView> view = w->second;
  restoreOwn(key, view->store(), x->store, true,
             [weakView = std::weak_ptr<WebView>(view), url = entryUrl->str()] {
               if (auto v = weakView.lock()) v->load(url);
             });
  log("登录保护：「" + name + "」界面停在登录页，已用存下的登录重新装回并打开", LogEncoding::query);
  return true;
}

}  // namespace orv
