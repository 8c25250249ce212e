// The catalogue's queries on the monitor's state.
#include <cstdio>

#include "engine/shop_monitor.h"
#include "shops/bars_model.h"
#include "shops/catalog.h"
#include "util/url.h"

namespace orv {

std::string ShopMonitor::siteKey(const std::optional<std::string>& url) { return catalog::siteKey(url); }

std::string ShopMonitor::platOf(const std::string& key) const { return orv::platOf(key, tabs.tabLabels); }

const ExtraTab* ShopMonitor::extra(const std::string& key) const { return findExtra(tabs.extras, key); }

bool ShopMonitor::isQcTab(const std::string& key) const {
  if (key.starts_with(catalog::key::adsPrefix) || catalog::isOnceDailyTab(key)) return true;
  std::string where = extra(key) ? extra(key)->url : "";
  where += " ";
  auto w = webState.webs.find(key);
  if (w != webState.webs.end() && w->second)
    if (auto url = Url::parse(w->second->url())) where += url->host();
  for (const auto& fragment : catalog::onceDailyHosts())
    if (where.find(fragment) != std::string::npos) return true;
  return false;
}

std::pair<std::string, int> ShopMonitor::localDay() const {
  const LocalTime t = shop.localTime ? shop.localTime() : LocalTime{};
  char day[32];
  std::snprintf(day, sizeof day, "%04d-%02d-%02d", t.year, t.month, t.day);
  return {day, t.hour};
}

bool ShopMonitor::dailyDue(const std::string& key) const {
  const auto [today, hour] = localDay();
  std::optional<std::string> marked;
  if (shop.defaults)
    if (auto stored = shop.defaults->get(catalog::dailyKey(key)); stored && stored->is_string())
      marked = stored->get<std::string>();
  return catalog::dailyDue(daily.dailyHours, hour, today, marked);
}

void ShopMonitor::dailyMark(const std::string& key) {
  if (shop.defaults) shop.defaults->set(catalog::dailyKey(key), localDay().first);
}

std::string ShopMonitor::qcHome() const { return catalog::qcHome(webState.qcAccount); }

bool ShopMonitor::isBackend(const WebView* view) const {
  if (!view) return false;
  for (const auto& [k, w] : webState.webs)
    if (w.get() == view) return true;
  return false;
}

bool ShopMonitor::isBuiltin(const WebView* view) const {
  if (!view) return false;
  for (const auto& s : catalog::siteOrder) {
    auto w = webState.webs.find(std::string(s.key));
    if (w != webState.webs.end() && w->second.get() == view) return true;
  }
  return false;
}

}  // namespace orv
