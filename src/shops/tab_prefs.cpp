#include "shops/tab_prefs.h"

#include <glib.h>

#include "shops/catalog.h"
#include "util/text.h"
#include "util/url.h"

namespace orv {

std::vector<ExtraTab> readExtras(const std::optional<Json>& stored,
                                 const std::function<std::string()>& newStore) {
  std::vector<ExtraTab> out;
  if (!stored || !stored->is_array()) return out;
  for (const Json& element : *stored) {
    auto key = text(element, "key"), name = text(element, "name"), url = text(element, "url");
    if (!key || !name || !url || key->starts_with(catalog::key::pubPrefix)) continue;
    auto store = text(element, "store");
    out.push_back({*key, *name, *url, boolean(element, "own").value_or(true),
                   store ? *store : newStore()});
  }
  return out;
}

Json writeExtras(const std::vector<ExtraTab>& extras) {
  Json list = Json::array();
  for (const auto& x : extras)
    list.push_back({{"key", x.key}, {"name", x.name}, {"url", x.url}, {"own", x.own}, {"store", x.store}});
  return list;
}

std::set<std::string> readKeySet(const std::optional<Json>& stored) {
  std::set<std::string> out;
  if (!stored || !stored->is_array()) return out;
  for (const Json& element : *stored)
    if (element.is_string()) out.insert(element.get<std::string>());
  return out;
}

Json writeKeySet(const std::set<std::string>& keys) {
  Json list = Json::array();
  for (const auto& k : keys) list.push_back(k);
  return list;
}

TabLabels readTabLabels(const std::optional<Json>& stored) {
  TabLabels out;
  if (!stored || !stored->is_object()) return out;
  for (const auto& [key, value] : stored->items()) {
    if (!value.is_object()) continue;
    auto& entry = out[key];
    for (const auto& [name, label] : value.items())
      if (label.is_string()) entry[name] = label.get<std::string>();
  }
  return out;
}

Json writeTabLabels(const TabLabels& labels) {
  Json out = Json::object();
  for (const auto& [key, entry] : labels) {
    Json e = Json::object();
    for (const auto& [name, value] : entry) e[name] = value;
    out[key] = std::move(e);
  }
  return out;
}

std::optional<std::string> label(const TabLabels& labels, const std::string& key, const std::string& name) {
  auto entry = labels.find(key);
  if (entry == labels.end()) return std::nullopt;
  auto value = entry->second.find(name);
  if (value == entry->second.end()) return std::nullopt;
  return value->second;
}

std::vector<std::string> tabKeys(const TabKeyInputs& in) {
  auto stateOk = [&](const std::string& k) {
    auto it = in.siteStates.find(k);
    return it != in.siteStates.end() && it->second == "ok";
  };
  auto shown = [&](const std::string& k) {
    if (k == catalog::key::doudian) return !in.hidden.count(k);
    if (in.hidden.count(k)) return k == in.currentKey;
    if (catalog::isCoreSite(k))
      return in.pinned.count(k) > 0 || k == in.currentKey;
    return catalog::isCoreSite(k) || in.pinned.count(k) || stateOk(k) || k == in.currentKey;
  };
  std::vector<std::string> out;
  for (const auto& s : catalog::siteOrder) {
    const std::string k(s.key);
    bool pass;
    if (!s.companionOf.empty())
      pass = k == in.currentKey || (!in.hidden.count(k) && shown(std::string(s.companionOf)));
    else
      pass = shown(k);
    if (pass) out.push_back(k);
  }
  for (const auto& x : in.extras)
    if (!in.hidden.count(x.key) || x.key == in.currentKey) out.push_back(x.key);
  return out;
}

std::optional<TypedUrl> readTypedUrl(const std::string& field) {
  std::string textValue = trimmed(field);
  if (!textValue.empty() && textValue.find("://") == std::string::npos) textValue = "https://" + textValue;
  auto url = Url::parse(textValue);
  if (!url || url->scheme().rfind("http", 0) != 0 || url->host().empty()) return std::nullopt;
  return TypedUrl{url->str(), url->host()};
}

std::string newTabName(const std::string& field, const std::string& host) {
  const std::string name = trimmed(field);
  if (name.empty()) return host.empty() ? "新界面" : host;
  if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr)) return name.substr(0, 16);
  if (g_utf8_strlen(name.c_str(), -1) <= 16) return name;
  const char* end = g_utf8_offset_to_pointer(name.c_str(), 16);
  return std::string(name.c_str(), end);
}

}  // namespace orv
