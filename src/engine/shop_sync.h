#pragma once
// The service's side of the shop tabs: which tabs it wants, and the plain reading of its
// shop-tabs reply (engine/shop_sync.cpp).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shops/shop_state.h"
#include "util/json.h"

namespace orv {

struct ShopSync {
  std::set<std::string> needTabs;     // tab keys the service wants to exist
  bool tabsKnown = false;             // the service's tab list has arrived at least once
  double lastShopSync = distantPast;  // scheduler time of the last request
};

namespace shopsync {

// A shop or ads tab as the service lists it.
struct ServiceTab {
  std::string key, name, url, store;
  std::optional<std::string> cookie;
};

// Whether a key names a tab the service manages ("shop-…" or "ads-…").
bool isServiceKey(std::string_view key);
// A "text to text" member; none when absent or not an object. Members of another type are
// skipped one by one.
std::optional<std::map<std::string, std::string>> textMap(const Json& reply, std::string_view key);
// The "tabs" member when it is a list of objects; none otherwise (a list with anything else
// mixed in is no tab list).
const Json* tabList(const Json& reply);
// The usable elements of a tab list, in order: "key", "name", "url" and "store" all text, and
// the key one of a service tab.
std::vector<ServiceTab> serviceTabs(const Json& list);
// Every "key" text of a tab list, usable element or not.
std::set<std::string> listedKeys(const Json& list);

}  // namespace shopsync
}  // namespace orv
