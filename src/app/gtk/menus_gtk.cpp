#include "app/gtk/menus_gtk.h"

#include <webkit/webkit.h>

#include <map>
#include <string>

#include "app/app_info.h"
#include "app/launch_args.h"
#include "platform/linux/spawn.h"

namespace orv {

struct GtkAppControl::Route {
  std::weak_ptr<CommandHandler> handler;
  std::string command;
  GtkApplication* app;
};

namespace {

GtkWindow* activeWindow(GtkApplication* app) {
  GtkWindow* w = gtk_application_get_active_window(app);
  if (w != nullptr) return w;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr && w == nullptr; l = l->next)
    if (gtk_window_is_active(GTK_WINDOW(l->data))) w = GTK_WINDOW(l->data);
  g_list_free(all);
  return w;
}

// Editing commands go to the focused widget: a web view through the engine's editing commands,
// anything else through GTK's own widget actions.
bool edit(GtkWindow* window, const std::string& command) {
  static const std::map<std::string, std::pair<const char*, const char*>> commands = {
      {"undo", {WEBKIT_EDITING_COMMAND_UNDO, "text.undo"}},
      {"redo", {WEBKIT_EDITING_COMMAND_REDO, "text.redo"}},
      {"cut", {WEBKIT_EDITING_COMMAND_CUT, "clipboard.cut"}},
      {"copy", {WEBKIT_EDITING_COMMAND_COPY, "clipboard.copy"}},
      {"paste", {WEBKIT_EDITING_COMMAND_PASTE, "clipboard.paste"}},
      {"selectAll", {WEBKIT_EDITING_COMMAND_SELECT_ALL, "selection.select-all"}},
  };
  auto it = commands.find(command);
  if (it == commands.end()) return false;
  if (window == nullptr) return true;
  GtkWidget* focus = gtk_window_get_focus(window);
  for (GtkWidget* w = focus; w != nullptr; w = gtk_widget_get_parent(w))
    if (WEBKIT_IS_WEB_VIEW(w)) {
      webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(w), it->second.first);
      return true;
    }
  if (focus != nullptr) gtk_widget_activate_action(focus, it->second.second, nullptr);
  return true;
}

// The commands the toolkit carries out itself; false for the ones it leaves to the delegate.
bool standardCommand(GtkApplication* app, const std::string& command) {
  GtkWindow* window = activeWindow(app);
  if (edit(window, command)) return true;
  if (command == "about") {
    // Chinese whatever the locale; only the dialog's own buttons follow GTK's translations.
    gtk_show_about_dialog(window, "title", "关于智能Orvane", "program-name", appName, "logo-icon-name",
                          appId, "version", appVersion, "comments",
                          "智能Orvane的桌面外壳：显示后台界面，让店铺后台一直开着、保持登录", nullptr);
  } else if (command == "hide") {
    GList* windows = gtk_application_get_windows(app);
    for (GList* l = windows; l != nullptr; l = l->next) gtk_window_minimize(GTK_WINDOW(l->data));
  } else if (command == "hideOthers") {
    // Other programs' windows are not ours to hide on a Linux desktop.
  } else if (command == "toggleFullScreen") {
    if (window != nullptr) {
      if (gtk_window_is_fullscreen(window))
        gtk_window_unfullscreen(window);
      else
        gtk_window_fullscreen(window);
    }
  } else if (command == "minimize") {
    if (window != nullptr) gtk_window_minimize(window);
  } else if (command == "zoomWindow") {
    if (window != nullptr) {
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
    }
  } else if (command == "closeWindow") {
    if (window != nullptr) gtk_window_close(window);  // the main window only minimises
  } else {
    return false;
  }
  return true;
}

void onActivate(GSimpleAction*, GVariant*, gpointer data) {
  auto* route = static_cast<GtkAppControl::Route*>(data);
  if (standardCommand(route->app, route->command)) return;
  auto handler = route->handler.lock();
  if (handler && *handler) (*handler)(route->command);
}

}  // namespace

GtkAppControl::GtkAppControl(GtkApplication* app) : app_(GTK_APPLICATION(g_object_ref(app))) {}

GtkAppControl::~GtkAppControl() {
  *onCommand_ = nullptr;
  g_object_unref(app_);
}

void GtkAppControl::setMenuBar(const std::vector<Menu>& menus, CommandHandler onCommand) {
  *onCommand_ = std::move(onCommand);
  GMenu* bar = g_menu_new();
  for (const Menu& menu : menus) {
    GMenu* sub = g_menu_new();
    GMenu* section = g_menu_new();
    for (const MenuRow& row : menus.empty() ? std::vector<MenuRow>{} : menu.rows) {
      if (row.kind == MenuRow::Kind::separator) {
        g_menu_append_section(sub, nullptr, G_MENU_MODEL(section));
        g_object_unref(section);
        section = g_menu_new();
        continue;
      }
      const std::string name = "cmd-" + row.command;
      GAction* existing = g_action_map_lookup_action(G_ACTION_MAP(app_), name.c_str());
      // A row with a check mark is an action with a state; the delegate sets it by drawing
      // the menu again.
      if (existing != nullptr && row.checked)
        g_simple_action_set_state(G_SIMPLE_ACTION(existing), g_variant_new_boolean(*row.checked));
      if (row.kind == MenuRow::Kind::action && existing == nullptr) {
        GSimpleAction* action =
            row.checked ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(*row.checked))
                        : g_simple_action_new(name.c_str(), nullptr);
        g_signal_connect_data(action, "activate", G_CALLBACK(&onActivate),
                              new Route{onCommand_, row.command, app_},
                              +[](gpointer data, GClosure*) { delete static_cast<Route*>(data); },
                              GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action));
        g_object_unref(action);
      }
      const std::string detailed = "app." + name;
      GMenuItem* item = g_menu_item_new(row.title.c_str(),
                                        row.kind == MenuRow::Kind::action ? detailed.c_str() : nullptr);
      // Shown beside the row only: the focused page or field handles the key itself.
      if (row.focusKey && !row.accel.empty()) g_menu_item_set_attribute(item, "accel", "s", row.accel.c_str());
      g_menu_append_item(section, item);
      g_object_unref(item);
      if (!row.accel.empty() && !row.focusKey) {
        const char* accels[] = {row.accel.c_str(), nullptr};
        gtk_application_set_accels_for_action(app_, detailed.c_str(), accels);
      }
    }
    g_menu_append_section(sub, nullptr, G_MENU_MODEL(section));
    g_object_unref(section);
    g_menu_append_submenu(bar, menu.title.c_str(), G_MENU_MODEL(sub));
    g_object_unref(sub);
  }
  gtk_application_set_menubar(app_, G_MENU_MODEL(bar));
  g_object_unref(bar);
}

void GtkAppControl::minimizeMainWindow() {
  if (mainWindow_ != nullptr) gtk_window_minimize(mainWindow_);
}

void GtkAppControl::terminate() { g_application_quit(G_APPLICATION(app_)); }

bool GtkAppControl::startDetached(const std::vector<std::string>& argv) {
  return startDetachedProcess(argv);
}

}  // namespace orv
