#include "tools/tool_model.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "util/url.h"

namespace orv::tool {

std::vector<Row> readRows(const Json& reply) {
  std::vector<Row> rows;
  std::set<std::string> seen;  // a reply may hold any number of rows: no search per row
  for (const Json* r : objectsIn(reply, "rows")) {
    Row row;
    row.tab = text(*r, "tab").value_or("");
    if (row.tab.empty() || !seen.insert(row.tab).second) continue;
    row.platformName = text(*r, "platform_name").value_or("");
    row.shop = text(*r, "shop").value_or("");
    row.shopTab = text(*r, "shop_tab").value_or("");
    for (const Json* e : objectsIn(*r, "entries"))
      row.entries.push_back({text(*e, "url").value_or(""), text(*e, "name").value_or(""), text(*e, "how").value_or("")});
    rows.push_back(std::move(row));
  }
  return rows;
}

const Row* find(const std::vector<Row>& rows, const std::string& tab) {
  auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.tab == tab; });
  return it == rows.end() ? nullptr : &*it;
}

std::optional<std::string> httpsAddress(const std::string& text) {
  auto url = Url::parse(text);
  if (!url || url->scheme() != "https") return std::nullopt;
  return url->str();
}

std::optional<std::size_t> entryIndex(const std::string& key) {
  if (!key.starts_with(entryKey)) return std::nullopt;
  std::size_t i = 0;
  const char* first = key.data() + entryKey.size();
  const char* last = key.data() + key.size();
  auto [end, ec] = std::from_chars(first, last, i);
  if (ec != std::errc() || end != last || first == last) return std::nullopt;
  return i;
}

std::string entryTitle(const Entry& entry) { return entry.name + (entry.how == "home" ? "（后台首页）" : ""); }

std::string stateLine(const std::vector<Row>& rows, const std::string& current) {
  if (rows.empty()) return "还没有接入店铺：到Orvane「店铺接入」里接入";
  if (current.empty()) return "点上面的店铺";
  return "用这家店自己的登录（和店铺后台同一份）；要记住某一页，回Orvane点「记住当前页面」";
}

BarsModel bars(const std::vector<Row>& rows, const std::string& current, const Rgba& accent) {
  BarsModel m;
  for (const auto& r : rows)
    m.plats.push_back({std::string(shopKey) + r.tab, r.title(), "", accent, false, r.tab == current});
  if (const Row* r = find(rows, current))
    for (std::size_t i = 0; i < r->entries.size(); ++i)
      m.subs.push_back({std::string(entryKey) + std::to_string(i), entryTitle(r->entries[i]), r->entries[i].url,
                        std::nullopt, false, false});
  m.stateLine = stateLine(rows, current);
  return m;
}

std::size_t EventQueue::add(const std::string& key, const Json& body) {
  if (!body.is_string()) return 0;
  const auto& textBody = body.get_ref<const std::string&>();
  if (textBody.size() > maxMessageBytes) {
    dropped_[key] += 1;
    return 1;
  }
  auto list = parseJson(textBody);
  if (!list || !list->is_array() || list->empty()) return 0;
  Waiting& w = pending_[key];
  const std::size_t share = std::max<std::size_t>(1, textBody.size() / list->size());
  std::size_t lost = 0;
  for (auto& event : *list) {
    if (w.events.size() >= maxBacklogEvents || w.bytes + share > maxBacklogBytes) {
      ++lost;
      continue;
    }
    w.events.emplace_back(std::move(event), share);
    w.bytes += share;
  }
  if (lost) dropped_[key] += lost;
  return lost;
}

std::vector<std::pair<std::string, Json>> EventQueue::take() {
  std::vector<std::pair<std::string, Json>> posts;
  for (auto it = pending_.begin(); it != pending_.end();) {
    Waiting& w = it->second;
    Json batch = Json::array();
    std::size_t n = 0, bytes = 0;
    while (n < w.events.size() && n < maxBatchEvents && (n == 0 || bytes + w.events[n].second <= maxBatchBytes)) {
      bytes += w.events[n].second;
      batch.push_back(std::move(w.events[n].first));
      ++n;
    }
    w.events.erase(w.events.begin(), w.events.begin() + static_cast<std::ptrdiff_t>(n));
    w.bytes -= bytes;
    if (!batch.empty()) posts.emplace_back(it->first, std::move(batch));
    it = w.events.empty() ? pending_.erase(it) : std::next(it);
  }
  return posts;
}

std::map<std::string, std::size_t> EventQueue::takeDropped() { return std::exchange(dropped_, {}); }

std::size_t EventQueue::waiting(const std::string& key) const {
  auto it = pending_.find(key);
  return it == pending_.end() ? 0 : it->second.events.size();
}

}  // namespace orv::tool
