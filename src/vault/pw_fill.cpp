// The vault's automatic fill and login press.
#include "util/log.h"
#include "util/url.h"
#include "vault/pw_vault.h"
#include "web/page_scripts.h"

namespace orv {
namespace {

constexpr double fillGap = 60;          // one automatic fill start per key and minute
constexpr int fillTriesMax = 20;
constexpr double fillRetry = 1.0;
constexpr double pressAfter = 1.5;
constexpr double pressGap = 1800;       // one automatic press per key and half hour
constexpr double siteWarnGap = 1800;
constexpr double followUpAfter = 25;

std::string hostOf(const std::string& address) {
  auto url = Url::parse(address);
  return url ? url->host() : "";
}

std::string answerText(const ScriptResult& result) {
  return result.ok && result.value.is_string() ? result.value.get<std::string>() : "";
}

bool within(const std::map<std::string, double>& stamps, const std::string& key, double now, double gap) {
  auto it = stamps.find(key);
  return it != stamps.end() && now - it->second < gap;
}

}  // namespace

void PwVault::fill(WebView& view, const std::string& key, const FrameInfo& frame, int tries, bool allowTab) {
  if (tries == 0) {
    if (within(lastFill, key, now(), fillGap)) {
      // The page around a login whose fields sit in a frame of their own shows login words too,
      // and often asks first: its fruitless sequence must not keep the fields' frame unfilled.
      auto run = fillRuns.find(key);
      if (run == fillRuns.end() || run->second.filled || run->second.frame == frame.handle.token) return;
    }
    load(key, [self = weak_from_this(), weakView = view.weak_from_this(), key, frame](std::optional<VaultItem> item) {
      if (auto s = self.lock()) s->fillStart(weakView, key, frame, std::move(item));
    });
    return;
  }
  if (tries > fillTriesMax) return;
  auto item = cache.find(key);
  if (item == cache.end()) return;
  const std::string call = scriptCall(script(fillScript), Json::array({item->second.a, item->second.p, allowTab}));
  if (call.empty()) {
    notBuiltYet("vault fill script (vault_fill.js)");
    return;
  }
  view.evaluateInFrame(frame.handle, call,
                       [self = weak_from_this(), weakView = view.weak_from_this(), key, frame, tries,
                        allowTab](ScriptResult result) {
                         auto s = self.lock();
                         auto v = weakView.lock();
                         if (!s || !v) return;
                         const std::string answer = answerText(result);
                         if (answer == "filled") {
                           s->fillRuns[key].filled = true;
                           s->autoLogin(*v, key, frame);
                           return;
                         }
                         if (!s->shop_.scheduler) return;
                         // The form is switched to another tab at most once.
                         const bool tabsStill = allowTab && answer != "tab";
                         s->shop_.scheduler->after(fillRetry, [self, weakView, key, frame, tries, tabsStill] {
                           auto s = self.lock();
                           auto v = weakView.lock();
                           if (s && v) s->fill(*v, key, frame, tries + 1, tabsStill);
                         });
                       });
}

void PwVault::fillStart(const std::weak_ptr<WebView>& weakView, const std::string& key, const FrameInfo& frame,
                        std::optional<VaultItem> item) {
  auto view = weakView.lock();
  if (!view || !item) return;
  // A frame without an address of its own (about:blank, srcdoc) belongs to the page around it.
  std::string pageHost = hostOf(frame.url);
  if (pageHost.empty()) pageHost = hostOf(view->url());
  const std::string itemSite = site(item->host), pageSite = site(pageHost);
  if (!itemSite.empty() && !pageSite.empty() && itemSite != pageSite) {
    auto warned = lastSiteWarn.find(key);
    if (warned == lastSiteWarn.end() || now() - warned->second > siteWarnGap) {
      lastSiteWarn[key] = now();
      report("记住密码：「" + label(key) + "」停在 " + pageHost + " 的登录页，但记住的账号是在 " + item->host +
             " 登录时存的，不是这个网站的——没自动填、没点登录，请你自己登录一次（登录成功后会记下这个网站的账号）");
    }
    return;
  }
  // A page whose site cannot be told is no place for a password that belongs to one.
  if (!itemSite.empty() && pageSite.empty()) return;
  onLoginPage(*view, [self = weak_from_this(), weakView, key, frame](bool login) {
    auto s = self.lock();
    auto v = weakView.lock();
    if (!s || !v || !login) return;
    s->lastFill[key] = s->now();
    s->fillRuns[key] = FillRun{frame.handle.token, false};
    s->fill(*v, key, frame, 1, true);
  });
}

void PwVault::autoLogin(WebView& view, const std::string& key, const FrameInfo& frame) {
  auto item = cache.find(key);
  if (item == cache.end() || item->second.p.empty()) {
    report("记住密码：「" + label(key) + "」停在登录页，已自动填好手机号（短信验证码登录要你自己来）");
    return;
  }
  if (within(lastClick, key, now(), pressGap)) {
    report("记住密码：「" + label(key) +
           "」停在登录页，已填好账号密码；30 分钟内已经自动点过一次登录没登上，这次不再点，请你来处理");
    return;
  }
  if (!shop_.scheduler) return;
  shop_.scheduler->after(pressAfter, [self = weak_from_this(), weakView = view.weak_from_this(), key, frame] {
    auto s = self.lock();
    auto v = weakView.lock();
    if (!s || !v) return;
    auto item = s->cache.find(key);
    if (item == s->cache.end()) return;  // forgotten meanwhile
    const std::string call = scriptCall(s->script(clickScript), Json::array({item->second.a}));
    if (call.empty()) {
      notBuiltYet("vault click script (vault_click.js)");
      return;
    }
    v->evaluateInFrame(frame.handle, call, [self, weakView, key](ScriptResult result) {
      if (auto s = self.lock()) s->pressAnswered(weakView, key, answerText(result));
    });
  });
}

void PwVault::pressAnswered(const std::weak_ptr<WebView>& view, const std::string& key, const std::string& answer) {
  const std::string who = "记住密码：「" + label(key);
  if (answer == "clicked") {
    lastClick[key] = now();
    report(who + "」停在登录页，账号和记住的一致，已自动填好并点了登录");
    followUp(view, key);
  } else if (answer == "switched") {
    report(who + "」登录页上的账号和记住的不是同一个（可能换了账号），没自动点登录，请你确认");
  } else if (answer == "noacc") {
    report(who + "」已填好密码，但记住的账号名是空的、没法确认没换账号，没自动点登录，请你点一次（登录成功后会记下账号）");
  } else if (answer == "captcha") {
    report(who + "」已填好账号密码，页面要滑块 / 验证码，没点登录，请你来");
  } else if (answer == "agree") {
    report(who + "」已填好账号密码，页面要先勾选协议，Orvane不替你勾，请你勾上后点登录");
  } else {
    report(who + "」已填好账号密码，但没找到「登录」按钮（" + answer + "），请你自己点");
  }
}

void PwVault::followUp(const std::weak_ptr<WebView>& weakView, const std::string& key) {
  if (!shop_.scheduler) return;
  shop_.scheduler->after(followUpAfter, [self = weak_from_this(), weakView, key] {
    auto s = self.lock();
    auto v = weakView.lock();
    if (!s || !v) return;
    s->onLoginPage(*v, [self, weakView, key](bool login) {
      auto s = self.lock();
      if (!s) return;
      const std::string who = "记住密码：「" + s->label(key);
      if (!login) {
        s->report(who + "」自动登录成功");
        return;
      }
      auto v = weakView.lock();
      if (!v) return;
      auto because = [self, who](const std::string& reason) {
        if (auto s = self.lock())
          s->report(who + "」自动点登录 25 秒后还在登录页，原因：" +
                    (reason.empty() ? std::string("看不出原因（页面可能改了）") : reason) +
                    "，请你来处理；30 分钟内不再自动点");
      };
      const std::string why = s->script(whyScript);
      if (why.empty()) {
        notBuiltYet("vault reason script (vault_why.js)");
        because("");
        return;
      }
      v->evaluate(why, std::string(world), [because](ScriptResult result) { because(answerText(result)); });
    });
  });
}

}  // namespace orv
