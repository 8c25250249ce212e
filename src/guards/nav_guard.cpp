#include "guards/nav_guard.h"

#include <algorithm>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "service/log_message.h"
#include "shops/catalog.h"
#include "util/text.h"
#include "util/url.h"

namespace orv {
namespace {

constexpr double userQcSeconds = 1800;
constexpr double sendHomeAfter = 1.0;
constexpr double loginDiagnosticEvery = 60;
constexpr double longestThrottle = 600;
// Beyond this many keys, entries too old to throttle anything are dropped: a page trying
// ever new schemes must not grow the table without end.
constexpr std::size_t lastLogPruneAt = 512;
// Navigations remembered per view until its main-frame response; sub-frames (ads, trackers)
// navigate in between, so this is generous.
constexpr std::size_t seenPerView = 32;
constexpr std::size_t schemeShown = 40;
constexpr const char* probeName = "检查窗口";
constexpr const char* unknownName = "?";

// The scheme an address begins with, lower case; "" when it begins with none.
std::string schemeOf(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= 0x20) ++i;
  text.remove_prefix(i);
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !alpha(text[0])) return "";
  for (std::size_t k = 1; k < text.size(); ++k) {
    const char c = text[k];
    if (c == ':') return asciiLower(text.substr(0, k));
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return "";
  }
  return "";
}

struct Parts {
  std::string host, path;
};

Parts partsOf(std::string_view address) {
  auto url = Url::parse(address);
  if (!url) return {};
  return {url->host(), url->path()};
}

std::string withoutFragment(const std::string& address) {
  const auto hash = address.find('#');
  return hash == std::string::npos ? address : address.substr(0, hash);
}

const char* typeWord(NavigationType type) {
  switch (type) {
    case NavigationType::LinkActivated: return "点链接";
    case NavigationType::FormSubmitted: return "提交表单";
    case NavigationType::BackForward: return "前进后退";
    case NavigationType::Reload: return "刷新";
    default: return "页面自己跳";
  }
}

bool isSignOnCallback(const Parts& p) {
  return p.host.starts_with("qianchuan.") && p.path.starts_with("/passport/");
}

}  // namespace

bool NavGuard::isPageScheme(std::string_view scheme) {
  return std::find(pageSchemes.begin(), pageSchemes.end(), scheme) != pageSchemes.end();
}

double NavGuard::now() const { return scheduler_ ? scheduler_->now() : 0; }

std::string NavGuard::tabName(const WebView& view) const {
  auto monitor = m.lock();
  if (!monitor) return unknownName;
  const std::string key = monitor->keyOf(&view);
  if (!key.empty()) return key;
  return monitor->engine.run.probe.get() == &view ? probeName : unknownName;
}

bool NavGuard::onDefaultStore(const WebView& view) const {
  auto monitor = m.lock();
  if (!monitor) return false;
  auto store = view.store();
  return !store || (monitor->shop.engine && store == monitor->shop.engine->defaultStore());
}

Policy NavGuard::decide(WebView& view, const NavigationAction& action) {
  if (m.expired()) return Policy::Allow;
  if (action.url.empty()) return Policy::Allow;

  const std::string scheme = schemeOf(action.url);
  if (!isPageScheme(scheme)) {
    const Parts here = partsOf(view.url());
    const std::string shown = firstCharacters(scheme, schemeShown);
    log("scheme:" + shown,
        "导航守卫：页面 " + firstCharacters(here.host + here.path, 80) + " 想唤起「" + shown +
            "://」客户端，已静默拦下（不再弹系统窗口）");
    return Policy::Cancel;
  }

  if (!action.mainFrame.has_value()) {
    // Whole page or a frame in it: the main-frame response will tell.
    remember(view, action);
    return Policy::Allow;
  }
  const Parts target = partsOf(action.url);
  const Parts here = partsOf(view.url());
  Whole facts{action.url, scheme, target.host, target.path, action.type, here.host + here.path,
              action.sourceFrame, false};
  if (!*action.mainFrame) return Policy::Allow;
  return decideWhole(view, facts);
}

void NavGuard::remember(WebView& view, const NavigationAction& action) {
  for (auto it = seen_.begin(); it != seen_.end();)
    it = it->second.first.expired() ? seen_.erase(it) : std::next(it);
  auto& [weak, list] = seen_[&view];
  if (weak.expired()) {
    weak = view.weak_from_this();
    list.clear();
  }
  const Parts here = partsOf(view.url());
  list.push_back(Seen{withoutFragment(action.url), action.type, action.redirect, here.host + here.path,
                      action.sourceFrame});
  while (list.size() > seenPerView) list.pop_front();
}

Policy NavGuard::decideResponse(WebView& view, const NavigationResponse& response) {
  if (m.expired() || !response.mainFrame) return Policy::Allow;
  std::deque<Seen> list;
  if (auto it = seen_.find(&view); it != seen_.end()) {
    if (!it->second.first.expired()) list = std::move(it->second.second);
    seen_.erase(it);  // the navigation ends here, whatever the answer
  }
  // Content that is not shown does not replace the page.
  if (!response.canShowMimeType) return Policy::Allow;

  const Parts target = partsOf(response.url);
  Whole facts{response.url, schemeOf(response.url), target.host, target.path, NavigationType::Other, "",
              std::nullopt, false};
  const std::string wanted = withoutFragment(response.url);
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i].url != wanted) continue;
    // Back along the server redirects to the navigation that started them.
    std::size_t first = i;
    while (first > 0 && list[first].redirect) --first;
    for (std::size_t k = first; k <= i; ++k)
      if (isSignOnCallback(partsOf(list[k].url))) facts.viaSignOn = true;
    facts.type = list[first].type;
    facts.here = list[first].here;
    facts.source = list[first].source;
    break;
  }
  return decideWhole(view, facts);
}

Policy NavGuard::decideWhole(WebView& view, const Whole& t) {
  auto monitor = m.lock();
  if (!monitor) return Policy::Allow;
  const bool defaultStore = onDefaultStore(view);
  const std::string name = tabName(view);
  const bool linkClick = t.type == NavigationType::LinkActivated;

  if (ShopMonitor::isLoginURL(t.url) &&
      (t.host.ends_with(catalog::host::doudianMerchantDomain) || t.host.ends_with(catalog::host::doudianDomain)) &&
      defaultStore) {
    std::string from = "未知框架";  // the engine does not say which frame started it
    if (t.source)
      from = std::string(t.source->mainFrame ? "主页面" : "小窗口") + " " +
             firstCharacters(partsOf(t.source->url).host + partsOf(t.source->url).path, 80);
    log("dylogin:" + name,
        "抖店掉线诊断：界面 " + name + " 要整页跳登录页 " + t.host + firstCharacters(t.path, 40) + "，原来在 " +
            firstCharacters(t.here, 80) + "，方式 " + typeWord(t.type) + "，发起的是" + from,
        loginDiagnosticEvery);
  }

  if (!(t.host.starts_with("qianchuan.") && defaultStore)) return Policy::Allow;

  // From here on a view on the shared store is about to become a Qianchuan page as a whole.
  if (linkClick && name != probeName && name != unknownName) {
    monitor->userQcUntil[name] = now() + userQcSeconds;
    log("qcuser:" + name,
        "导航守卫：你在抖店界面（" + name + "）里点了千川，就在这个界面里打开（店主 11-21 定，不另开界面）");
    monitor->request(std::string(endpoints::focus) + std::string(catalog::key::qianchuan));
    return Policy::Allow;
  }
  if (auto until = monitor->userQcUntil.find(name); until != monitor->userQcUntil.end() && until->second > now())
    return Policy::Allow;
  if (t.path.starts_with("/passport/") || t.viaSignOn) {
    log("sso:" + name, "导航守卫：抖店登录的界面（" + name + "，在 " + firstCharacters(t.here, 80) +
                           "）走千川单点登录回调 " + firstCharacters(t.path, 40) + "（续登录），已放行");
    return Policy::Allow;
  }

  log("qc:" + name, "导航守卫：抖店登录的界面（" + name + "，在 " + firstCharacters(t.here, 80) + "）要整页跳去千川 " +
                        t.host + firstCharacters(t.path, 40) + "，已拦下" +
                        (linkClick ? "，改在千川界面打开" : "（不是你点的），送回抖店首页"));
  if (!scheduler_) return Policy::Cancel;
  if (linkClick) {
    // After the answer: the Qianchuan tab shows what was asked for.
    const std::string address = Url::parse(t.url) ? Url::parse(t.url)->str() : t.url;
    scheduler_->after(0, [weak = m, address] {
      if (auto s = weak.lock()) s->showBackend(address, std::nullopt);
    });
  } else {
    sendHome(view);
  }
  return Policy::Cancel;
}

void NavGuard::sendHome(WebView& view) {
  scheduler_->after(sendHomeAfter, [weak = view.weak_from_this()] {
    auto w = weak.lock();
    if (!w) return;
    if (partsOf(w->url()).host.ends_with(catalog::host::doudianBackOffice)) return;
    w->load(catalog::home());
  });
}

void NavGuard::log(const std::string& key, const std::string& message, double every) {
  const double t = now();
  auto it = lastLog.find(key);
  if (it != lastLog.end() && t - it->second < every) return;
  if (lastLog.size() >= lastLogPruneAt)
    std::erase_if(lastLog, [t](const auto& entry) { return t - entry.second >= longestThrottle; });
  lastLog[key] = t;
  if (auto monitor = m.lock()) monitor->request(logPath(message, LogEncoding::query));
}

}  // namespace orv
