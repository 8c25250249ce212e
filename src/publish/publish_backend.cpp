// The publishing window and its accounts: the service's list, the bars and adding an account.
#include "publish/publish_backend.h"

#include <algorithm>

#include "service/endpoints.h"
#include "util/text.h"
#include "util/url.h"
#include "vault/pw_vault.h"

namespace orv {
namespace {

constexpr const char* notReady = "这个账号还没准备好或已经移除，请到Orvane「内容发布 → 账号」看一下";

}  // namespace

void PublishBackend::request(std::string_view path, std::string_view method, std::optional<Json> body,
                             ReplyHandler done) {
  requestVia(platform.link, path, method, std::move(body), std::move(done));
}

void PublishBackend::log(std::string_view message) { request(logPath(message, LogEncoding::lettersDigits)); }

void PublishBackend::show(std::optional<std::string> key) {
  ensureWindow();
  if (window) window->present();
  sync([self = weak_from_this(), key = key.value_or("")] {
    auto s = self.lock();
    if (!s) return;
    if (!key.empty()) {
      if (s->acc(key)) s->open(key);
      else if (s->window) s->window->setStateLine(notReady);
      return;
    }
    if (!s->current.empty() && s->acc(s->current)) s->open(s->current);
    else if (!s->accounts.empty()) s->open(s->accounts.front().key);
  });
}

void PublishBackend::ensureWindow() {
  if (window || !platform.makeWindow) return;
  auto weakly = [self = weak_from_this()](auto op) {
    return [self, op](auto&&... args) {
      if (auto s = self.lock()) op(*s, args...);
    };
  };
  PublishWindowEvents events;
  events.select = weakly([](PublishBackend& s, const std::string& key) {
    if (key.starts_with("p:")) s.pickPlat(key.substr(2));
    else s.open(key);
  });
  events.addAccount = weakly([](PublishBackend& s) { s.addAccount(); });
  events.reload = weakly([](PublishBackend& s) { s.reloadCurrent(); });
  window = platform.makeWindow(std::move(events));
  if (!window) return;
  if (platform.defaults) window->autosaveSize(std::string(autosaveName), platform.defaults);
  if (platform.scheduler && !timer)
    timer = platform.scheduler->every(refreshEvery, [self = weak_from_this()] {
      if (auto s = self.lock()) s->tick();
    });
  rebuild();
}

void PublishBackend::tick() {
  if (!window) return;
  sync();
  for (const auto& [key, view] : webs)
    if (!view->url().empty() && !view->isLoading()) report(*view);
}

void PublishBackend::sync(std::function<void()> done) {
  request(endpoints::pubTabs, "GET", std::nullopt, [self = weak_from_this(), done = std::move(done)](Reply reply) {
    auto s = self.lock();
    if (!s) return;
    if (reply)
      if (auto status = pub::readStatus(*reply)) s->apply(*status);
    s->rebuild();
    if (done) done();
  });
}

void PublishBackend::apply(const pub::Status& status) {
  if (!status.forget.empty() && platform.vault)
    platform.vault->forget(status.forget, [self = weak_from_this()](std::vector<std::string> gone) {
      auto s = self.lock();
      if (!s || gone.empty()) return;
      Json keys = Json::array();
      for (auto& k : gone) keys.push_back(std::move(k));
      s->request(endpoints::pwForgot, "POST", Json{{"keys", std::move(keys)}});
    });
  accounts = status.accounts;
  platforms = status.platforms;
  canLogin = status.canLogin;
  why = status.why;
  // A view the service no longer lists goes; its store stays on disk for the account's return.
  for (auto it = webs.begin(); it != webs.end();) {
    if (acc(it->first)) {
      ++it;
      continue;
    }
    if (window) window->removeWeb(*it->second);
    it = webs.erase(it);
  }
  if (!acc(current)) current.clear();
}

std::string PublishBackend::plat(const std::string& key) const {
  const pub::Account* a = acc(key);
  return a ? a->platform : "";
}

void PublishBackend::rebuild() {
  if (!window) return;
  currentPlat = pub::shownPlatform(accounts, currentPlat, current);
  window->draw(pub::bars(accounts, currentPlat, current, canLogin, why));
}

void PublishBackend::updateLabel() {
  if (window) window->setStateLine(pub::stateLine(accounts, current, canLogin, why));
}

void PublishBackend::pickPlat(const std::string& code) {
  currentPlat = code;
  if (plat(current) == code && !current.empty()) {
    rebuild();
    return;
  }
  auto first = std::find_if(accounts.begin(), accounts.end(), [&](const pub::Account& a) { return a.platform == code; });
  if (first != accounts.end()) open(first->key);
  else rebuild();
}

void PublishBackend::open(const std::string& key) {
  const pub::Account* a = acc(key);
  if (!a) return;
  current = key;
  currentPlat = a->platform;
  auto view = web(key);
  if (window)
    for (const auto& [k, w] : webs) window->setActive(*w, k == key);
  a = acc(key);
  if (view && view->url().empty()) {
    auto url = Url::parse(a->url);
    if (url && url->scheme() == "https") view->load(url->str(), loadTimeout);
  }
  if (window) window->setSubtitle(a->platformName + " · " + a->name);
  rebuild();
}

void PublishBackend::say(const std::string& text) {
  if (window) window->alert(text);
  else if (platform.alert) platform.alert(text);
}

void PublishBackend::addAccount() {
  if (!canLogin) {
    say(why.empty() ? "这台电脑现在不能接入内容账号" : why);
    return;
  }
  if (platforms.empty()) {
    say("还没有核实过后台地址的平台，暂时不能接入");
    return;
  }
  if (!window) return;
  std::vector<std::string> names;
  for (const auto& p : platforms) names.push_back(p.name);
  window->askAddAccount(names, [self = weak_from_this(), offered = platforms](std::optional<AddAccountAnswer> answer) {
    auto s = self.lock();
    if (!s || !answer || answer->platform < 0 || static_cast<std::size_t>(answer->platform) >= offered.size()) return;
    const auto& code = offered[static_cast<std::size_t>(answer->platform)].code;
    if (!code) return;
    s->request(endpoints::pubAccount, "POST", Json{{"platform", *code}, {"remark", trimmed(answer->remark)}},
               [self](Reply reply) {
                 if (auto s = self.lock()) s->added(reply);
               });
  });
}

void PublishBackend::added(const Reply& reply) {
  const std::string tab = reply ? text(*reply, "tab").value_or("") : "";
  if (!tab.empty()) {
    sync([self = weak_from_this(), tab] {
      if (auto s = self.lock()) s->open(tab);
    });
    return;
  }
  const auto error = reply ? text(*reply, "error") : std::nullopt;
  say(error && !error->empty() ? *error : "没接入成功，请再试一次");
}

}  // namespace orv
