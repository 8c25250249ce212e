#pragma once
// Menus as data. The status item's menu, the launcher's quick list and the menu bar are drawn
// from these rows by the platform adapters, which hand the chosen row's command back.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv {

// Who carries out a row's command. First-responder rows act on whatever has the focus (the
// toolkit's own editing and window commands) unless the delegate knows the command.
enum class MenuTarget { delegate, monitor, firstResponder };

struct MenuRow {
  enum class Kind { action, info, separator };

  Kind kind = Kind::action;
  std::string title;
  std::string command;  // empty for info rows and separators
  std::string accel;    // GTK accelerator syntax ("<Control>q"); empty: no key
  MenuTarget target = MenuTarget::delegate;
  // The key is the focused widget's own (a page's editing keys): the menu shows it, but the
  // application does not take it, so a page that handles the key itself still gets it.
  bool focusKey = false;
  // A row with a check mark, on or off; none for plain rows.
  std::optional<bool> checked;

  bool operator==(const MenuRow&) const = default;

  static MenuRow action(std::string title, std::string command,
                        MenuTarget target = MenuTarget::delegate, std::string accel = {}) {
    return {Kind::action, std::move(title), std::move(command), std::move(accel), target};
  }
  static MenuRow editAction(std::string title, std::string command, std::string accel) {
    MenuRow row = action(std::move(title), std::move(command), MenuTarget::firstResponder, std::move(accel));
    row.focusKey = true;
    return row;
  }
  static MenuRow toggle(std::string title, std::string command, bool on) {
    MenuRow row = action(std::move(title), std::move(command));
    row.checked = on;
    return row;
  }
  // A disabled row that only shows its title.
  static MenuRow info(std::string title) { return {Kind::info, std::move(title)}; }
  static MenuRow separator() { return {Kind::separator}; }
};

struct Menu {
  std::string title;
  std::vector<MenuRow> rows;
  bool windowMenu = false;  // the menu that lists the application's windows
  bool operator==(const Menu&) const = default;
};

using CommandHandler = std::function<void(const std::string& command)>;

}  // namespace orv
