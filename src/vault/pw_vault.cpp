// The vault's storage and capture: registered views, the keyring items and the pending pairs.
#include "vault/pw_vault.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "engine/shop_monitor.h"
#include "util/bj_time.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace orv {
namespace {

// A pair typed into a form that never led off the login page is dropped after this long.
constexpr double pendingLife = 900;
// The page has really left the login form once it shows more text than this.
constexpr std::int64_t loggedInText = 300;
constexpr std::size_t accountChars = 200, passwordChars = 200, hostChars = 100;
constexpr std::string_view itemLabelPrefix = "智能Orvane：";

struct LoginText {
  double len = 0;
  bool login = false;
};

// The login-text script's answer; anything unreadable counts as {0, false}.
LoginText loginText(const ScriptResult& result) {
  LoginText out;
  if (!result.ok || !result.value.is_string()) return out;
  auto obj = parseObject(result.value.get<std::string>());
  if (!obj) return out;
  out.len = number(*obj, "len").value_or(0);
  out.login = boolean(*obj, "login") == true;
  return out;
}

}  // namespace

std::shared_ptr<PwVault> PwVault::make(Platform platform) {
  return std::shared_ptr<PwVault>(new PwVault(std::move(platform)));
}

PwVault::PwVault(Platform platform) : shop_(std::move(platform)) {}

void PwVault::report(const std::string& line) const {
  if (log) log(line);
}

std::string PwVault::script(std::string_view name) const {
  return shop_.pageScript ? shop_.pageScript(std::string(name)) : "";
}

double PwVault::now() const { return shop_.scheduler ? shop_.scheduler->now() : 0; }

std::string PwVault::bjNow() const {
  if (!shop_.unixTime) return ::orv::bjNow();
  return bjTime(static_cast<std::int64_t>(shop_.unixTime()));
}

// ---- Views and names ----

void PwVault::attach(UserContent& content) {
  content.addHandler(std::string(world), std::string(world), [self = weak_from_this()](const ScriptMessage& m) {
    if (auto s = self.lock()) s->received(m);
  });
  addCapture(content);
}

void PwVault::addCapture(UserContent& content) {
  const std::string cap = script(capScript);
  if (cap.empty()) {
    notBuiltYet("vault capture script (vault_capture.js)");
    return;
  }
  content.addScript({cap, InjectionTime::DocumentEnd, false, std::string(world)});
}

void PwVault::registerView(WebView& view, const std::string& key, const std::string& name) {
  for (auto it = webKeys.begin(); it != webKeys.end();)
    it = it->second.view.expired() ? webKeys.erase(it) : std::next(it);
  webKeys[&view] = Registered{view.weak_from_this(), key};
  names[key] = name;
}

std::optional<std::string> PwVault::key(const WebView& view) {
  auto it = webKeys.find(&view);
  if (it == webKeys.end()) return std::nullopt;
  // A new view may have been made where a dropped one lived.
  if (it->second.view.lock().get() != &view) {
    webKeys.erase(it);
    return std::nullopt;
  }
  return it->second.key;
}

std::string PwVault::label(const std::string& key) const {
  auto it = names.find(key);
  return it == names.end() ? key : it->second;
}

std::string PwVault::site(std::string_view host) {
  const std::string lower = asciiLower(host);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= lower.size()) {
    const std::size_t dot = lower.find('.', start);
    const std::size_t end = dot == std::string::npos ? lower.size() : dot;
    if (end > start) pieces.push_back(lower.substr(start, end - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (pieces.size() < 2) return lower;
  return pieces[pieces.size() - 2] + "." + pieces.back();
}

bool PwVault::safeKey(std::string_view key) {
  if (key.empty() || key.size() > 80) return false;
  for (char c : key) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// ---- Keyring ----

void PwVault::load(const std::string& key, std::function<void(std::optional<VaultItem>)> done) {
  auto answer = [this, &done](std::optional<VaultItem> item) {
    if (!shop_.scheduler) return;
    shop_.scheduler->after(0, [done = std::move(done), item = std::move(item)] { done(item); });
  };
  if (auto it = cache.find(key); it != cache.end()) return answer(it->second);
  if (!safeKey(key) || !shop_.keyring) return answer(std::nullopt);
  shop_.keyring->load(std::string(service), key,
                      [self = weak_from_this(), key, done = std::move(done)](KeyringResult result) {
                        auto s = self.lock();
                        if (!s) return;
                        std::optional<VaultItem> item;
                        if (result.status == KeyringStatus::Ok) item = decodeItem(result.secret);
                        else if (result.status == KeyringStatus::Failed)
                          logLine("password vault: keyring read failed: " + result.error);
                        std::fill(result.secret.begin(), result.secret.end(), '\0');
                        if (item) s->cache[key] = *item;
                        done(std::move(item));
                      });
}

void PwVault::save(const std::string& key, const VaultItem& item, std::function<void(bool)> done) {
  std::optional<std::string> secret = safeKey(key) ? encodeItem(item) : std::nullopt;
  if (!secret || !shop_.keyring) {
    if (shop_.scheduler) shop_.scheduler->after(0, [done = std::move(done)] { done(false); });
    return;
  }
  shop_.keyring->store(std::string(service), key, std::string(itemLabelPrefix) + label(key), *secret,
                       [self = weak_from_this(), key, item, done = std::move(done)](KeyringResult result) {
                         auto s = self.lock();
                         if (!s) return;
                         const bool ok = result.status == KeyringStatus::Ok;
                         if (ok) s->cache[key] = item;
                         else logLine("password vault: keyring write failed: " + result.error);
                         done(ok);
                       });
  std::fill(secret->begin(), secret->end(), '\0');
}

void PwVault::forget(const std::vector<std::string>& keys, std::function<void(std::vector<std::string>)> done) {
  std::vector<std::string> safe;
  for (const auto& k : keys)
    if (safeKey(k)) safe.push_back(k);
  if (safe.empty()) return;
  forgetNext(std::move(safe), 0, {}, std::move(done));
}

void PwVault::forgetNext(std::vector<std::string> keys, std::size_t index, std::vector<std::string> removed,
                         std::function<void(std::vector<std::string>)> done) {
  if (index == keys.size()) {
    if (!removed.empty()) {
      std::string list;
      for (const auto& k : removed) list += (list.empty() ? "" : "、") + k;
      report("记住密码：已按删除账号忘掉 " + std::to_string(removed.size()) + " 个界面的账号密码（" + list + "）");
    }
    if (done) done(std::move(removed));
    return;
  }
  const std::string key = keys[index];
  auto next = [self = weak_from_this(), keys = std::move(keys), index, removed = std::move(removed),
               done = std::move(done), key](KeyringResult result) mutable {
    auto s = self.lock();
    if (!s) return;
    // No item under the key is as good as a deleted one.
    if (result.status != KeyringStatus::Failed) removed.push_back(key);
    else logLine("password vault: keyring delete failed: " + result.error);
    s->cache.erase(key);
    s->pending.erase(key);
    s->forgetNext(std::move(keys), index + 1, std::move(removed), std::move(done));
  };
  if (shop_.keyring) {
    shop_.keyring->remove(std::string(service), key, std::move(next));
  } else if (shop_.scheduler) {
    shop_.scheduler->after(0, [next = std::move(next)]() mutable { next(KeyringResult{}); });
  }
}

// ---- Pages ----

void PwVault::onLoginPage(WebView& view, std::function<void(bool)> done) {
  if (ShopMonitor::isLoginURL(view.url())) {
    done(true);
    return;
  }
  const std::string test = script(loginScript);
  if (test.empty()) {
    notBuiltYet("vault login text script (vault_login_text.js)");
    done(false);
    return;
  }
  view.evaluate(test, std::string(world), [done = std::move(done)](ScriptResult result) {
    done(loginText(result).login);
  });
}

void PwVault::received(const ScriptMessage& message) {
  if (message.name != world || !message.body.is_object()) return;
  auto view = message.view.lock();
  if (!view) return;
  const auto k = key(*view);
  if (!k) return;
  const std::string t = text(message.body, "t").value_or("");
  if (t == "form") {
    fill(*view, *k, message.frame, 0, true);
    return;
  }
  if (t != "pw") return;
  Pending capture{firstCharacters(text(message.body, "a").value_or(""), accountChars),
                  firstCharacters(text(message.body, "p").value_or(""), passwordChars),
                  firstCharacters(text(message.body, "host").value_or(""), hostChars), 0};
  if (capture.p.empty()) return;
  onLoginPage(*view, [self = weak_from_this(), key = *k, capture = std::move(capture)](bool login) mutable {
    auto s = self.lock();
    if (!s) return;
    const std::string who = "记住密码（诊断）：「" + s->label(key) + "」在 " + capture.host;
    if (!login) {
      s->report(who + " 提交了密码，但这一页不像登录页，没记（改密码之类的表单不收）");
      return;
    }
    const bool wasPending = s->pending.count(key) > 0;
    const bool noAccount = capture.a.empty();
    capture.at = s->now();
    s->pending[key] = std::move(capture);
    if (!wasPending)
      s->report(who + " 提交了账号密码（账号框" + (noAccount ? "没读到" : "有内容") + "），等登录成功再存");
  });
}

void PwVault::check(WebView& view) {
  const auto k = key(view);
  if (!k) return;
  auto it = pending.find(*k);
  if (it == pending.end()) return;
  if (now() - it->second.at > pendingLife) {
    pending.erase(it);
    report("记住密码（诊断）：「" + label(*k) +
           "」提交账号密码后 15 分钟没看到登录成功（界面一直没离开登录页），这次没存");
    return;
  }
  if (ShopMonitor::isLoginURL(view.url())) return;  // the login is still under way
  const std::string test = script(loginScript);
  if (test.empty()) {
    notBuiltYet("vault login text script (vault_login_text.js)");
    return;
  }
  view.evaluate(test, std::string(world), [self = weak_from_this(), key = *k](ScriptResult result) {
    auto s = self.lock();
    if (!s) return;
    const LoginText page = loginText(result);
    if (page.login || !(page.len > loggedInText)) return;  // a later check looks again
    auto it = s->pending.find(key);
    if (it == s->pending.end()) return;
    Pending capture = std::move(it->second);
    s->pending.erase(it);
    VaultItem item{capture.a, capture.p, capture.host, s->bjNow()};
    auto old = s->cache.find(key);
    const bool hadOld = old != s->cache.end();
    if (hadOld && item.a.empty() && !old->second.a.empty()) item.a = old->second.a;
    if (hadOld && old->second.a == item.a && old->second.p == item.p) return;  // nothing changed
    s->save(key, item, [self, key, label = s->label(key), hadOld](bool ok) {
      if (auto s = self.lock()) s->stored(key, label, hadOld, ok);
    });
  });
}

void PwVault::stored(const std::string&, const std::string& label, bool updated, bool ok) {
  if (ok)
    report("记住密码：「" + label + "」用账号密码登录成功，账号密码已" + (updated ? "更新到" : "存进") +
           "这台电脑的钥匙串（不进Orvane数据库和备份）");
  else
    report("记住密码：「" + label + "」登录成功，但存进钥匙串没成功（下次还要手动输）");
}

}  // namespace orv
