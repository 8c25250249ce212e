#pragma once
// The tabs the user and the service add, the hidden and pinned sets, and the rule that turns
// them into the keys the bars show. Pure: ShopMonitor keeps the state and persists it.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/json.h"

namespace orv {

struct ExtraTab {
  std::string key;
  std::string name;
  std::string url;
  bool own = true;
  std::string store;
  bool operator==(const ExtraTab&) const = default;
};

// Site key to the labels the service sent for it ("plat", "kind", "names", "label", "color").
using TabLabels = std::map<std::string, std::map<std::string, std::string>>;

namespace prefs {
inline constexpr const char* extraTabs = "orvExtraTabs";
inline constexpr const char* hiddenTabs = "orvHiddenTabs";
inline constexpr const char* pinnedTabs = "orvPinnedTabs";
inline constexpr const char* autoPinned = "orvAutoPinned";
inline constexpr const char* tabLabels = "orvTabLabels";
}  // namespace prefs

// "orvExtraTabs" as stored (any shape): elements without string key, name and url are dropped,
// and so are "pub-" keys; "own" defaults to true, "store" to `newStore()`.
std::vector<ExtraTab> readExtras(const std::optional<Json>& stored,
                                 const std::function<std::string()>& newStore);
Json writeExtras(const std::vector<ExtraTab>& extras);
// A stored string list as a set; absent or other shapes read as empty.
std::set<std::string> readKeySet(const std::optional<Json>& stored);
Json writeKeySet(const std::set<std::string>& keys);
// "orvTabLabels": text to (text to text); anything of another shape reads as empty, and
// members of another type inside are skipped.
TabLabels readTabLabels(const std::optional<Json>& stored);
Json writeTabLabels(const TabLabels& labels);
// The label of a key, none when absent.
std::optional<std::string> label(const TabLabels& labels, const std::string& key, const std::string& name);

struct TabKeyInputs {
  const std::set<std::string>& hidden;
  const std::set<std::string>& pinned;
  const std::vector<ExtraTab>& extras;
  const std::map<std::string, std::string>& siteStates;
  const std::string& currentKey;
};
// The keys to show, in bar order.
std::vector<std::string> tabKeys(const TabKeyInputs& in);

struct TypedUrl {
  std::string url;   // absolute text
  std::string host;
};
// The dialog's address field: trimmed, "https://" in front when no "://" is there; none unless
// it parses with an http(s) scheme and a host.
std::optional<TypedUrl> readTypedUrl(const std::string& field);
// The name of a new user tab: the typed name trimmed and cut to 16 characters, else the host,
// else "新界面".
std::string newTabName(const std::string& field, const std::string& host);

}  // namespace orv
