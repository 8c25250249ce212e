#include "platform/linux/dbus_menu.h"

#include <libdbusmenu-glib/client.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

namespace orv {

struct DbusMenu::State {
  DbusmenuServer* server = nullptr;
  CommandHandler onCommand;
};

namespace {

// Menu hosts read "_" as a mnemonic mark; titles from the service must show as they are.
std::string literalLabel(const std::string& title) {
  std::string out;
  for (char c : title) {
    if (c == '_') out.push_back('_');
    out.push_back(c);
  }
  return out;
}

struct Slot {
  std::weak_ptr<DbusMenu::State> state;
  std::string command;
};

void onActivated(DbusmenuMenuitem*, guint, gpointer data) {
  auto* slot = static_cast<Slot*>(data);
  auto state = slot->state.lock();
  if (!state || !state->onCommand) return;
  auto handler = state->onCommand;  // the command may replace the menu
  handler(slot->command);
}

}  // namespace

DbusMenu::DbusMenu(const std::string& objectPath)
    : path_(objectPath), state_(std::make_shared<State>()) {
  state_->server = dbusmenu_server_new(objectPath.c_str());
}

DbusMenu::~DbusMenu() {
  state_->onCommand = nullptr;
  g_clear_object(&state_->server);
}

void DbusMenu::setRows(const std::vector<MenuRow>& rows, CommandHandler onCommand) {
  state_->onCommand = std::move(onCommand);
  DbusmenuMenuitem* root = dbusmenu_menuitem_new();
  for (const MenuRow& row : rows) {
    DbusmenuMenuitem* item = dbusmenu_menuitem_new();
    switch (row.kind) {
      case MenuRow::Kind::separator:
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_TYPE,
                                       DBUSMENU_CLIENT_TYPES_SEPARATOR);
        break;
      case MenuRow::Kind::info:
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                       literalLabel(row.title).c_str());
        dbusmenu_menuitem_property_set_bool(item, DBUSMENU_MENUITEM_PROP_ENABLED, FALSE);
        break;
      case MenuRow::Kind::action:
        dbusmenu_menuitem_property_set(item, DBUSMENU_MENUITEM_PROP_LABEL,
                                       literalLabel(row.title).c_str());
        g_signal_connect_data(item, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                              G_CALLBACK(&onActivated), new Slot{state_, row.command},
                              +[](gpointer data, GClosure*) { delete static_cast<Slot*>(data); },
                              GConnectFlags(0));
        break;
    }
    dbusmenu_menuitem_child_append(root, item);
    g_object_unref(item);
  }
  dbusmenu_server_set_root(state_->server, root);
  g_object_unref(root);
}

}  // namespace orv
