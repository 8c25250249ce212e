#pragma once
// What a two-bar tabbed window shows (the shop, publishing and tool back offices): a first bar
// of tab buttons, a second bar under it and a one-line state beside the second bar. Plain data,
// computed by each window's own rules and only drawn by the widget.
#include <optional>
#include <string>
#include <vector>

#include "util/rgba.h"

namespace orv {

struct TabButton {
  std::string key;  // what a click reports back to the window's owner
  std::string title;
  std::string toolTip;  // "" for none
  std::optional<Rgba> accent;
  bool closable = false;
  bool selected = false;
  bool operator==(const TabButton&) const = default;
};

struct BarsModel {
  std::vector<TabButton> plats;  // the first bar: platforms or shops
  std::vector<TabButton> subs;   // the second bar: tabs, accounts or entries
  std::string stateLine;
  bool operator==(const BarsModel&) const = default;
};

// A row of a pop-up menu under a tab button.
struct MenuItem {
  std::string title;
  bool checked = false;
};

}  // namespace orv
