#pragma once
// A menu published with libdbusmenu-glib (com.canonical.dbusmenu) on the session bus, for the
// status item and the launcher's quick list.
#include <memory>
#include <string>
#include <vector>

#include "platform/menu_model.h"

namespace orv {

class DbusMenu {
 public:
  // Exports at `objectPath` on the session bus.
  explicit DbusMenu(const std::string& objectPath);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Replaces every row; clicked rows come back through `onCommand` on the main loop.
  void setRows(const std::vector<MenuRow>& rows, CommandHandler onCommand);
  const std::string& path() const { return path_; }

  struct State;

 private:
  std::string path_;
  std::shared_ptr<State> state_;
};

}  // namespace orv
