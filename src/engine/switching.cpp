// Shop and ads-account switching: after a login the sites ask which shop or ads account to
// enter, and a Doudian session can land in the wrong shop. The service decides which one is
// right; the shell reads the choices off the page, asks, and clicks. Whatever gives up says in
// the service's log what the user should do by hand.
#include <algorithm>
#include <functional>

#include "engine/shop_monitor.h"
#include "service/endpoints.h"
#include "shops/catalog.h"
#include "shops/tab_address.h"
#include "util/text.h"
#include "web/page_scripts.h"

namespace orv {
namespace {

// The shop picker and the wrong-shop switch only read and click: an isolated world keeps the
// page's own scripts out of their way. The ads scripts post to the capture handler and share
// flags with each other, so they run in the page's world, where that handler listens.
constexpr const char* switchWorld = "orvswitch";
constexpr const char* pageWorld = "";

constexpr int shopReadings = 3;  // a picker that shows late is caught by a later reading
constexpr int adsReadings = 4;
constexpr double readAgainAfter = 3.0;
constexpr double pickQuiet = 20;     // a shop pick is not asked for again sooner in one tab
constexpr double adsPickQuiet = 30;  // nor an ads account
constexpr double switchQuiet = 1800;
constexpr double menuAfter = 1.5;
constexpr double pickersAfter[] = {3, 6, 10};
constexpr double checkAfter = 30;
constexpr double shopIdAfter = 1.5;
constexpr std::size_t adsNameLength = 60;

std::string answerText(const ScriptResult& result) {
  return result.ok && result.value.is_string() ? result.value.get<std::string>() : std::string();
}

bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string without(std::string s, std::string_view chars) {
  std::erase_if(s, [&](char c) { return chars.find(c) != std::string_view::npos; });
  return s;
}

// The picker reader's names: a non-empty list of texts, else none.
std::optional<std::vector<std::string>> pickerNames(const ScriptResult& result) {
  auto list = parseJson(answerText(result));
  if (!list || !list->is_array() || list->empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& item : *list) {
    if (!item.is_string()) return std::nullopt;
    names.push_back(item.get<std::string>());
  }
  return names;
}

// The ads list reader's rows as the service is sent them; none unless a non-empty list of
// objects. The reader runs among the page's scripts, so only the two texts are passed on.
std::optional<Json> adsRows(const ScriptResult& result) {
  auto list = parseJson(answerText(result));
  if (!list || !list->is_array() || list->empty()) return std::nullopt;
  Json rows = Json::array();
  for (const auto& item : *list) {
    if (!item.is_object()) return std::nullopt;
    rows.push_back({{"id", text(item, "id").value_or("")},
                    {"name", firstCharacters(text(item, "name").value_or(""), adsNameLength)}});
  }
  return rows;
}

// Runs `op` with the monitor and the view after `delay`, when both still exist.
void later(ShopMonitor& m, WebView& view, double delay, std::function<void(ShopMonitor&, WebView&)> op) {
  if (!m.shop.scheduler) return;
  m.shop.scheduler->after(delay, [self = m.weak_from_this(), weakView = view.weak_from_this(), op = std::move(op)] {
    auto s = self.lock();
    auto w = weakView.lock();
    if (s && w) op(*s, *w);
  });
}

// Evaluates a script of the resources in `view` and hands its text answer ("" for errors) to
// `done` while the monitor and the view live.
void ask(ShopMonitor& m, WebView& view, const std::string& call, const char* world,
         std::function<void(ShopMonitor&, WebView&, const std::string&)> done) {
  view.evaluate(call, world, [self = m.weak_from_this(), weakView = view.weak_from_this(),
                              done = std::move(done)](ScriptResult result) {
    auto s = self.lock();
    auto w = weakView.lock();
    if (s && w) done(*s, *w, answerText(result));
  });
}

}  // namespace

// ---- Shop picker ----

void ShopMonitor::autoPickShop(WebView& view, int tries) {
  const std::string key = keyOf(&view);
  if (key.empty() || !shop.scheduler) return;
  const std::string read = scriptCall(script("shop_pick_read.js"), Json::array());
  if (read.empty()) return;
  view.evaluate(read, switchWorld, [self = weak_from_this(), weakView = view.weak_from_this(), key,
                                    tries](ScriptResult result) {
    auto s = self.lock();
    auto w = weakView.lock();
    if (!s || !w) return;
    auto names = pickerNames(result);
    if (!names) {
      if (tries < shopReadings - 1)
        later(*s, *w, readAgainAfter, [tries](ShopMonitor& m, WebView& v) { m.autoPickShop(v, tries + 1); });
      return;
    }
    const double now = s->shop.scheduler->now();
    auto& lastPick = s->switching.lastPick;
    if (auto it = lastPick.find(key); it != lastPick.end() && now - it->second < pickQuiet) return;
    s->request(endpoints::shopPick, "POST", Json{{"key", key}, {"names", *names}},
               [self, weakView, key](Reply reply) {
                 auto s = self.lock();
                 auto w = weakView.lock();
                 if (!s || !w || !reply) return;
                 const std::string name = text(*reply, "name").value_or("");
                 if (name.empty()) return;
                 s->switching.lastPick[key] = s->shop.scheduler->now();
                 const std::string click = scriptCall(s->script("shop_pick_click.js"), Json::array({name}));
                 if (!click.empty()) w->evaluate(click, switchWorld, nullptr);
               });
  });
}

// ---- Ads account list ----

void ShopMonitor::autoPickAds(WebView& view, int tries) {
  const std::string key = keyOf(&view);
  // A hold from the service keeps the tab from choosing, whatever its reason says.
  if (!key.starts_with(catalog::key::adsPrefix) || accounts.adsHold.contains(key) || !shop.scheduler) return;
  const std::string read = scriptCall(script("ads_list.js"), Json::array());
  if (read.empty()) return;
  view.evaluate(read, pageWorld, [self = weak_from_this(), weakView = view.weak_from_this(), key,
                                  tries](ScriptResult result) {
    auto s = self.lock();
    auto w = weakView.lock();
    if (!s || !w) return;
    auto rows = adsRows(result);
    if (!rows) {
      if (tries < adsReadings - 1)
        later(*s, *w, readAgainAfter, [tries](ShopMonitor& m, WebView& v) { m.autoPickAds(v, tries + 1); });
      return;
    }
    const double now = s->shop.scheduler->now();
    auto& lastAdsPick = s->switching.lastAdsPick;
    if (auto it = lastAdsPick.find(key); it != lastAdsPick.end() && now - it->second < adsPickQuiet) return;
    s->request(endpoints::adsPick, "POST", Json{{"key", key}, {"rows", std::move(*rows)}},
               [self, weakView, key](Reply reply) {
                 auto s = self.lock();
                 auto w = weakView.lock();
                 if (!s || !w || !reply) return;
                 const std::string id = text(*reply, "id").value_or("");
                 if (!allDigits(id)) return;
                 s->switching.lastAdsPick[key] = s->shop.scheduler->now();
                 s->adsTouch(key, "自动进投流账户");
                 const std::string name = without(text(*reply, "name").value_or(""), "\\'<");
                 // The fallback address is opened in a logged-in tab: web pages only.
                 const auto page = shopTabAddress(without(text(*reply, "url").value_or(""), "'"));
                 const std::string url = page ? page->str() : std::string();
                 const std::string bar = scriptCall(s->script("ads_bar.js"), Json::array({id, name, url}));
                 if (!bar.empty()) w->evaluate(bar, pageWorld, nullptr);
               });
  });
}

void ShopMonitor::adsTouch(const std::string& key, const std::string& what) {
  if (!key.starts_with(catalog::key::adsPrefix) && key != catalog::key::qianchuan && key != "ksniu") return;
  request(endpoints::adsTouch, "POST", Json{{"key", key}, {"what", what}});
}

// ---- Wrong-shop switch ----

void ShopMonitor::switchDyShop(const std::string& name) {
  if (!shop.scheduler) return;
  const std::string prefix = "抖店登错店自动切回：";
  const double now = shop.scheduler->now();
  if (now - switching.lastShopSwitch <= switchQuiet) {
    log(prefix + "30 分钟内已经切过一次，这次不切，请你在抖店右上角「切换组织/店铺」切回「" + name + "」");
    return;
  }
  WebView* view = nullptr;
  if (auto it = webState.webs.find(std::string(catalog::key::doudian)); it != webState.webs.end()) view = it->second.get();
  if (!view) view = backendWeb();
  if (!view) {
    log(prefix + "找不到抖店界面，没切");
    return;
  }
  switching.lastShopSwitch = now;
  log(prefix + "开始切回「" + name + "」（移到顶部店名 → 点「切换组织/店铺」）");

  const std::string hover = scriptCall(script("dy_hover.js"), Json::array({false}));
  ask(*this, *view, hover, switchWorld, [name, prefix](ShopMonitor& m, WebView& v, const std::string& answer) {
    if (answer != "hovered") {
      m.log(prefix + "页面顶部没找到店名（" + answer + "），没切，请你手动切回「" + name + "」");
      return;
    }
    later(m, v, menuAfter, [name, prefix](ShopMonitor& m, WebView& v) {
      const std::string menu = scriptCall(m.script("dy_switch_menu.js"), Json::array());
      ask(m, v, menu, switchWorld, [name, prefix](ShopMonitor& m, WebView& v, const std::string& answer) {
        if (answer != "ok") {
          m.log(prefix + "菜单里没找到「切换组织/店铺」，没切，请你手动切回「" + name + "」");
          return;
        }
        // The menu opens the shop picker, which the service answers.
        for (double at : pickersAfter) later(m, v, at, [](ShopMonitor& m, WebView& v) { m.autoPickShop(v); });
        later(m, v, checkAfter, [prefix](ShopMonitor& m, WebView& v) {
          v.evaluate(scriptCall(m.script("dy_hover.js"), Json::array({false})), switchWorld, nullptr);
          later(m, v, shopIdAfter, [prefix](ShopMonitor& m, WebView& v) {
            const std::string read = scriptCall(m.script("dy_shop_id.js"), Json::array());
            ask(m, v, read, switchWorld, [prefix](ShopMonitor& m, WebView& v, const std::string& answer) {
              const std::string id = allDigits(answer) ? answer : std::string();
              m.log(prefix + "切完 30 秒后页面顶部店铺ID = " + (id.empty() ? std::string("没读到") : id) +
                    "（下一轮读单由认店守门再核对，不对照样不写库）");
              v.evaluate(scriptCall(m.script("dy_hover.js"), Json::array({true})), switchWorld, nullptr);
            });
          });
        });
      });
    });
  });
}

}  // namespace orv
