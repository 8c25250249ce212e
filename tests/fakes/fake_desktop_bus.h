#pragma once
// Desktop services on a session bus, as doubles: a StatusNotifierWatcher that reads the item's
// properties and its D-Bus menu and clicks its rows, a notification server that records what it
// was asked to show and sends action signals, and a dock listening for launcher-entry updates.
// Header-only, so that end-to-end tests can use it as well as the adapter tests.
#include <gio/gio.h>

#include <string>
#include <vector>

#include "spin.h"

namespace orv::test {

// A connection of a test double's own to the private bus at `address`.
inline GDBusConnection* connectToBus(const char* address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_assert_no_error(error);
  return connection;
}

// Takes a well-known name on the bus, as a service does once its objects are registered.
inline void requestName(GDBusConnection* connection, const char* name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  g_assert_no_error(error);
  g_variant_unref(reply);
}

// The idle-sleep side of a GNOME session, as doubles of it register it.
#define ORV_GNOME_SESSION_INTERFACE_XML                                          \
  "<interface name='org.gnome.SessionManager'>"                                  \
  "<method name='Inhibit'>"                                                      \
  "<arg type='s' direction='in'/><arg type='u' direction='in'/>"                 \
  "<arg type='s' direction='in'/><arg type='u' direction='in'/>"                 \
  "<arg type='u' direction='out'/>"                                              \
  "</method>"                                                                    \
  "<method name='Uninhibit'><arg type='u' direction='in'/></method>"             \
  "</interface>"

inline constexpr const char* kFakeDesktopXml = R"(
<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
  </interface>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
    </method>
    <method name='GetCapabilities'><arg type='as' direction='out'/></method>
    <method name='Notify'>
      <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>
      <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>
      <arg type='u' direction='out'/>
    </method>
  </interface>
</node>)";

// The desktop's side: one connection of its own on the private bus.
class FakeDesktopServices {
 public:
  FakeDesktopServices(const char* address, bool watcher, bool notifications) {
    GError* error = nullptr;
    connection_ = connectToBus(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFakeDesktopXml, &error);
    g_assert_no_error(error);
    static const GDBusInterfaceVTable vtable = {&FakeDesktopServices::call, nullptr, nullptr};
    if (watcher) serve(node->interfaces[0], "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", &vtable);
    if (notifications)
      serve(node->interfaces[1], "/org/freedesktop/Notifications", "org.freedesktop.Notifications", &vtable);
    g_dbus_node_info_unref(node);
    g_dbus_connection_signal_subscribe(
        connection_, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
            GVariant* parameters, gpointer data) {
          static_cast<FakeDesktopServices*>(data)->launcherUpdates.push_back(
              g_variant_print(parameters, FALSE));
        },
        this, nullptr);
    // What a tray host listens for to read the item's properties again.
    g_dbus_connection_signal_subscribe(
        connection_, nullptr, "org.kde.StatusNotifierItem", nullptr, "/StatusNotifierItem", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
            GVariant*, gpointer data) { static_cast<FakeDesktopServices*>(data)->itemSignals.push_back(signal); },
        this, nullptr);
  }
  ~FakeDesktopServices() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // A call from the desktop to the shell, waited for on the main loop.
  GVariant* ask(const std::string& name, const std::string& path, const char* interface,
                const char* method, GVariant* parameters) {
    struct Wait {
      bool done = false;
      GVariant* reply = nullptr;
    } wait;
    g_dbus_connection_call(
        connection_, name.c_str(), path.c_str(), interface, method, parameters, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          w->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          w->done = true;
        },
        &wait);
    spinUntil([&] { return wait.done; });
    return wait.reply;
  }
  std::string property(const std::string& name, const char* prop) {
    GVariant* reply = ask(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.kde.StatusNotifierItem", prop));
    if (reply == nullptr) return "<none>";
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    gchar* text = g_variant_print(value, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(value);
    g_variant_unref(reply);
    return out;
  }
  // The menu's rows as "id label enabled type", children of the root only.
  struct Row {
    int id;
    std::string label, type;
    bool enabled = true;
  };
  std::vector<Row> layout(const std::string& name, const std::string& path) {
    const gchar* none[] = {nullptr};
    GVariant* reply = ask(name, path, "com.canonical.dbusmenu", "GetLayout",
                          g_variant_new("(ii^as)", 0, -1, none));
    std::vector<Row> rows;
    if (reply == nullptr) return rows;
    guint32 revision = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      Row row{};
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &row.id, &props, nullptr);
      const gchar* s = nullptr;
      if (g_variant_lookup(props, "label", "&s", &s)) row.label = s;
      if (g_variant_lookup(props, "type", "&s", &s)) row.type = s;
      gboolean enabled = TRUE;
      if (g_variant_lookup(props, "enabled", "b", &enabled)) row.enabled = enabled;
      rows.push_back(row);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return rows;
  }
  void click(const std::string& name, const std::string& path, int id) {
    GVariant* reply = ask(name, path, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply != nullptr) g_variant_unref(reply);
  }
  void invoke(guint32 id, const char* action) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "ActionInvoked",
                                  g_variant_new("(us)", id, action), nullptr);
  }
  // The server's report that a notification went; reason 2 is the user dismissing it.
  void closed(guint32 id, guint32 reason) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                  "org.freedesktop.Notifications", "NotificationClosed",
                                  g_variant_new("(uu)", id, reason), nullptr);
  }

  std::string itemSender, itemService;
  std::vector<std::string> itemSignals;  // "NewIcon", "NewToolTip", ... in the order they came
  struct Shown {
    std::string summary, body;
    std::vector<std::string> actions;
    guint32 id = 0;  // what Notify answered
  };
  std::vector<Shown> shown;
  std::vector<std::string> capabilities{"actions", "body", "body-markup"};
  std::vector<std::string> launcherUpdates;
  guint32 nextId = 7;

 private:
  void serve(GDBusInterfaceInfo* info, const char* path, const char* name,
             const GDBusInterfaceVTable* vtable) {
    GError* error = nullptr;
    g_dbus_connection_register_object(connection_, path, info, vtable, this, nullptr, &error);
    g_assert_no_error(error);
    requestName(connection_, name);
  }
  static void call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                   const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer data) {
    auto* self = static_cast<FakeDesktopServices*>(data);
    const std::string m = method;
    if (m == "RegisterStatusNotifierItem") {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      self->itemSender = sender;
      self->itemService = service;
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (m == "GetServerInformation") {
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
    } else if (m == "GetCapabilities") {
      GVariantBuilder list;
      g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
      for (const auto& c : self->capabilities) g_variant_builder_add(&list, "s", c.c_str());
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
    } else {
      const gchar *summary = nullptr, *body = nullptr;
      gchar** actions = nullptr;
      g_variant_get(parameters, "(&su&s&s&s^as@a{sv}i)", nullptr, nullptr, nullptr, &summary,
                    &body, &actions, nullptr, nullptr);
      Shown s{summary, body, {}, self->nextId++};
      for (gchar** a = actions; *a != nullptr; ++a) s.actions.emplace_back(*a);
      g_strfreev(actions);
      self->shown.push_back(s);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", s.id));
    }
  }

  GDBusConnection* connection_ = nullptr;
};

}  // namespace orv::test
