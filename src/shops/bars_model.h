#pragma once
// What the shop backend window's bars and state line show, computed from the tab state by
// plain functions; the window only draws it. Keys are "g:" + platform id on the platform bar
// and the site key on the sub bar.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/tab_bars.h"
#include "shops/catalog.h"
#include "shops/tab_prefs.h"

namespace orv {

struct TabView {
  const std::vector<std::string>& shownKeys;
  const std::string& currentKey;
  const std::vector<ExtraTab>& extras;
  const TabLabels& tabLabels;
  const std::map<std::string, std::string>& siteStates;
  // Why the current tab's page did not open, while it shows the failure page; "" otherwise.
  std::string notOpened = {};
};

const ExtraTab* findExtra(const std::vector<ExtraTab>& extras, const std::string& key);
// The platform id of a key: built-in, else the service's "plat" label, else "x:" + key.
std::string platOf(const std::string& key, const TabLabels& labels);
// Platforms of the shown keys, each once, in order of first appearance.
std::vector<std::string> platformsOf(const TabView& v);
// The shown shop tabs of a platform: main keys and service tabs not labelled "ads".
std::vector<std::string> shopKeys(const TabView& v, const std::string& plat);
// Platform bar and sub bar with every title, tool tip, accent and selection, and the state line.
BarsModel barsModel(const TabView& v);
// The state line alone.
std::string stateLine(const TabView& v);
// Title of a key in the platform pop-up, with its login mark.
std::string platMenuTitle(const TabView& v, const std::string& key);
// The name a tab is shown with in dialogs and log lines.
std::string tabName(const std::vector<ExtraTab>& extras, const std::string& key);

}  // namespace orv
