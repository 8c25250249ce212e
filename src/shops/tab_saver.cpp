#include "shops/tab_saver.h"

#include <algorithm>

#include "engine/shop_monitor.h"
#include "shops/catalog.h"
#include "util/url.h"

namespace orv {
namespace {

constexpr double staleAfter = 300;

bool spared(const ShopMonitor& m, const std::string& k, const WebView& w) {
  if (k == catalog::key::doudian || k == m.webState.workKey) return true;
  if (k == m.webState.currentKey && m.ui.backendWindow && m.ui.backendWindow->visible()) return true;
  if (m.crawling() && m.jobWeb() == &w) return true;
  if (m.isLaneWeb(&w) || w.isLoading()) return true;
  // Brought back (by the login scanner or an opening) and waiting for its saved login before
  // its page loads: parking it now would drop the load it is about to do.
  return m.logins.pendingLoad.count(k) > 0;
}

double lastUse(const ShopMonitor& m, const std::string& k) {
  auto at = [&](const std::map<std::string, double>& times) {
    auto it = times.find(k);
    return it == times.end() ? distantPast : it->second;
  };
  return std::max(at(m.ui.usedAt), at(m.memory.loadedAt));
}

}  // namespace

void TabSaver::run() {
  auto m = monitor.lock();
  if (!m || !m->shop.scheduler) return;
  const double now = m->shop.scheduler->now();
  const auto first = m->webState.webs;
  for (const auto& [k, w] : first)
    if (!spared(*m, k, *w) && now - lastUse(*m, k) >= idleLimit) m->parkTab(k);

  struct Idle {
    std::string key;
    double last;
  };
  std::vector<Idle> others;
  for (const auto& [k, w] : m->webState.webs)
    if (!spared(*m, k, *w)) others.push_back({k, lastUse(*m, k)});
  if (static_cast<int>(others.size()) <= MAX_OTHERS) return;
  std::stable_sort(others.begin(), others.end(), [](const Idle& a, const Idle& b) { return a.last < b.last; });
  const std::size_t count = others.size() - MAX_OTHERS;
  std::string keys;
  for (std::size_t i = 0; i < count; ++i) {
    m->parkTab(others[i].key);
    keys += (i ? "、" : "") + others[i].key;
  }
  m->log("省内存：同时开着的界面超过 " + std::to_string(MAX_OTHERS) + " 个，收起最久没用的 " +
         std::to_string(count) + " 个（" + keys + "）");
}

void ShopMonitor::parkTab(const std::string& key) {
  auto it = webState.webs.find(key);
  if (it == webState.webs.end()) return;
  const std::shared_ptr<WebView> view = it->second;
  // A tab showing the failure page comes back to the address that did not open.
  const auto failed = view->failedLoad();
  if (auto url = Url::parse(failed ? failed->url : view->url()); url && url->scheme().rfind("http", 0) == 0)
    memory.parked[key] = url->str();
  view->stop();
  if (ui.backendWindow) ui.backendWindow->removeWeb(*view);
  webState.webs.erase(key);
  // The memory comes back now, not when the engine lets the process go; a process that other
  // tabs of the store still use stays.
  view->endProcess();
}

void ShopMonitor::reloadIfStale(const std::string& key) {
  if (key == catalog::key::qianchuan || !shop.scheduler) return;
  auto it = webState.webs.find(key);
  if (it == webState.webs.end() || it->second->url().empty()) return;
  if ((crawling() || engine.run.busy) && backendWeb() == it->second.get()) return;
  const double now = shop.scheduler->now();
  if (auto at = memory.loadedAt.find(key); at != memory.loadedAt.end() && now - at->second < staleAfter) return;
  it->second->reloadFromOrigin();
  memory.loadedAt[key] = now;
}

}  // namespace orv
