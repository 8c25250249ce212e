// The stand-in's shop-tabs reply ("api/native/shoptabs") and the shell's reports on its two
// commands ("api/native/pwforgot", "api/native/resetdone"). Set by POST /__control/shoptabs
// or the scenario's "shoptabs":
//
//   {"need_tabs": ["fxg", "shop-1"], "ads_hold": {"ads-2": "why"}, "pw_forget": ["jd"],
//    "accounts": {"shop name": "/path"}, "labels": {"shop-1": {"names": "一店"}},
//    "plat_accounts": {"tb": "/path"}, "tabs": [{"key": …, "name": …, "url": …, "store": …}],
//    "reset": ["shop-1"]}
//
// A given key replaces that key of the reply, the others keep theirs. Values go to the shell
// as given, whatever their type, so a test can hand it a malformed reply; "{{base}}" in a text
// becomes the stand-in's address. As the service does once a command is carried out, keys the
// shell reports forgotten leave "pw_forget" and a tab it reports reset leaves "reset"; the
// state (GET) lists every report in "forgotten" and "reset_done".
// Header-only and free of httplib so tests include it.
#pragma once

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace orvdev {

inline constexpr std::string_view shopTabsKeys[] = {"need_tabs", "ads_hold",      "pw_forget", "accounts",
                                                    "labels",    "plat_accounts", "tabs",      "reset"};

// Checks a control object; answers an error text, empty when it is fine.
inline std::string shopTabsControlError(const nlohmann::json& j) {
  if (!j.is_object()) return "expected an object with keys of the shop-tabs reply";
  for (const auto& [k, v] : j.items())
    if (std::find(std::begin(shopTabsKeys), std::end(shopTabsKeys), k) == std::end(shopTabsKeys))
      return "unknown key " + nlohmann::json(k).dump() +
             " (known: need_tabs, ads_hold, pw_forget, accounts, labels, plat_accounts, tabs, reset)";
  return {};
}

class ShopTabs {
public:
  // Applies a control object already checked by shopTabsControlError.
  void apply(const nlohmann::json& j) {
    std::lock_guard lock(mu_);
    for (const auto& [k, v] : j.items()) reply_[k] = v;
  }

  nlohmann::json reply() const {
    std::lock_guard lock(mu_);
    return reply_;
  }

  // POST api/native/pwforgot: {"keys": [texts]}. Answers the reply for the shell.
  nlohmann::json forgotten(const std::string& body) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("keys") || !j["keys"].is_array())
      return {{"ok", false}, {"error", "expected {\"keys\": [texts]}"}};
    std::lock_guard lock(mu_);
    for (const auto& k : j["keys"]) {
      if (!k.is_string()) continue;
      forgotten_.push_back(k.get<std::string>());
      drop("pw_forget", k);
    }
    return {{"ok", true}};
  }

  // POST api/native/resetdone: {"key": text}.
  nlohmann::json resetDone(const std::string& body) {
    const auto j = nlohmann::json::parse(body, nullptr, false);
    if (!j.is_object() || !j.contains("key") || !j["key"].is_string())
      return {{"ok", false}, {"error", "expected {\"key\": text}"}};
    std::lock_guard lock(mu_);
    resetDone_.push_back(j["key"].get<std::string>());
    drop("reset", j["key"]);
    return {{"ok", true}};
  }

  nlohmann::json snapshot() const {
    std::lock_guard lock(mu_);
    return {{"reply", reply_}, {"forgotten", forgotten_}, {"reset_done", resetDone_}};
  }

private:
  void drop(const char* key, const nlohmann::json& value) {
    auto& list = reply_[key];
    if (!list.is_array()) return;
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
  }

  mutable std::mutex mu_;
  // What the service answers when nothing is set: no tabs, nothing to do.
  nlohmann::json reply_ = {{"need_tabs", nlohmann::json::array()}, {"ads_hold", nlohmann::json::object()},
                           {"pw_forget", nlohmann::json::array()}, {"accounts", nlohmann::json::object()},
                           {"labels", nlohmann::json::object()},   {"plat_accounts", nlohmann::json::object()},
                           {"tabs", nlohmann::json::array()},      {"reset", nlohmann::json::array()}};
  std::vector<std::string> forgotten_, resetDone_;
};

}  // namespace orvdev
