// The status item, its menu, the launcher entry and notifications against fake desktop
// services (a StatusNotifierWatcher, a notification server and a dock listening for launcher
// updates) on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/scoped_env.h"
#include "fakes/spin.h"
#include "platform/linux/fd_notifier.h"
#include "platform/linux/sni_status_item.h"
#include "platform/linux/unity_launcher.h"

namespace orv {
namespace {

using test::spinFor;
using test::spinUntil;

constexpr const char* kFakeXml = R"(
<node>
  <interface name='org.kde.StatusNotifierWatcher'>
    <method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>
  </interface>
  <interface name='org.freedesktop.Notifications'>
    <method name='GetServerInformation'>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
      <arg type='s' direction='out'/><arg type='s' direction='out'/>
    </method>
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
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_assert_no_error(error);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kFakeXml, &error);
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

  std::string itemSender, itemService;
  struct Shown {
    std::string summary, body;
    std::vector<std::string> actions;
  };
  std::vector<Shown> shown;
  std::vector<std::string> launcherUpdates;
  guint32 nextId = 7;

 private:
  void serve(GDBusInterfaceInfo* info, const char* path, const char* name,
             const GDBusInterfaceVTable* vtable) {
    GError* error = nullptr;
    g_dbus_connection_register_object(connection_, path, info, vtable, this, nullptr, &error);
    g_assert_no_error(error);
    GVariant* r = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name, 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    g_assert_no_error(error);
    g_variant_unref(r);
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
    } else {
      const gchar *summary = nullptr, *body = nullptr;
      gchar** actions = nullptr;
      g_variant_get(parameters, "(&su&s&s&s^as@a{sv}i)", nullptr, nullptr, nullptr, &summary,
                    &body, &actions, nullptr, nullptr);
      Shown s{summary, body, {}};
      for (gchar** a = actions; *a != nullptr; ++a) s.actions.emplace_back(*a);
      g_strfreev(actions);
      self->shown.push_back(s);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", self->nextId++));
    }
  }

  GDBusConnection* connection_ = nullptr;
};

class StatusBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"})
      env_.set(name, g_getenv(name));
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }
  const char* address() { return g_test_dbus_get_bus_address(bus_); }

  test::ScopedEnv env_;
  GTestDBus* bus_ = nullptr;
};

TEST_F(StatusBusTest, ItemRegistersShowsItsLabelAndMenuAndRoutesClicks) {
  FakeDesktopServices desktop(address(), true, false);
  std::vector<std::string> commands;
  auto item = makeSniStatusItem({"O", "智能Orvane", "showWindow"},
                                [&](const std::string& c) { commands.push_back(c); });
  ASSERT_TRUE(item);
  ASSERT_TRUE(spinUntil([&] { return !desktop.itemService.empty(); }));
  EXPECT_TRUE(g_str_has_prefix(desktop.itemService.c_str(), "org.kde.StatusNotifierItem-"));
  const std::string& name = desktop.itemSender;

  item->setTitle(" 7");
  item->setMenu({MenuRow::action("打开智能Orvane", "showWindow"), MenuRow::separator(),
                 MenuRow::info("店_铺"), MenuRow::action("未读消息 7 条", "openChat")});
  EXPECT_EQ(desktop.property(name, "XAyatanaLabel"), "' 7'");
  EXPECT_EQ(desktop.property(name, "ToolTip"), "('', [], '智能Orvane', '')");
  EXPECT_EQ(desktop.property(name, "Status"), "'Active'");
  const std::string menuPath = desktop.property(name, "Menu");
  ASSERT_EQ(menuPath, "'/StatusNotifierItem/Menu'");
  EXPECT_NE(desktop.property(name, "IconPixmap").find("22, 22"), std::string::npos);

  auto rows = desktop.layout(name, "/StatusNotifierItem/Menu");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].label, "打开智能Orvane");
  EXPECT_EQ(rows[1].type, "separator");
  EXPECT_EQ(rows[2].label, "店__铺") << "an underscore from the service is no mnemonic";
  EXPECT_FALSE(rows[2].enabled);
  EXPECT_EQ(rows[3].label, "未读消息 7 条");
  EXPECT_TRUE(rows[3].enabled);

  desktop.click(name, "/StatusNotifierItem/Menu", rows[3].id);
  ASSERT_TRUE(spinUntil([&] { return !commands.empty(); }));
  EXPECT_EQ(commands, std::vector<std::string>{"openChat"});
  GVariant* r = desktop.ask(name, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                            g_variant_new("(ii)", 0, 0));
  if (r != nullptr) g_variant_unref(r);
  EXPECT_EQ(commands, (std::vector<std::string>{"openChat", "showWindow"}));

  // A new menu replaces the old one.
  item->setMenu({MenuRow::info("还没有登录")});
  spinFor(0.1);
  rows = desktop.layout(name, "/StatusNotifierItem/Menu");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "还没有登录");
  item.reset();
  spinFor(0.1);
}

TEST_F(StatusBusTest, NotificationDefaultActionHandsBackItsLink) {
  FakeDesktopServices desktop(address(), false, true);
  FdNotifier notifier;
  std::optional<bool> granted;
  std::vector<std::string> clicked;
  notifier.setClickHandler([&](const std::string& link) { clicked.push_back(link); });
  notifier.requestAuthorization([&](bool g) { granted = g; });
  ASSERT_TRUE(spinUntil([&] { return granted.has_value(); }));
  EXPECT_TRUE(*granted);

  notifier.post({"新订单", "3 单", "#/orders"});
  notifier.post({"客服", "\"quoted\" \\ body", "#/chat"});
  ASSERT_TRUE(spinUntil([&] { return desktop.shown.size() == 2; }));
  EXPECT_EQ(desktop.shown[0].summary, "新订单");
  EXPECT_EQ(desktop.shown[1].body, "\"quoted\" \\ body");
  EXPECT_EQ(desktop.shown[0].actions, (std::vector<std::string>{"default", "打开"}));
  spinFor(0.1);

  desktop.invoke(8, "other");
  desktop.invoke(99, "default");
  desktop.invoke(7, "default");
  ASSERT_TRUE(spinUntil([&] { return !clicked.empty(); }));
  spinFor(0.1);
  EXPECT_EQ(clicked, std::vector<std::string>{"#/orders"});
}

TEST_F(StatusBusTest, NoNotificationServerMeansNotAllowed) {
  // A bus with nothing on it, and no activation: the fallback path is taken.
  FdNotifier notifier;
  std::optional<bool> granted;
  notifier.requestAuthorization([&](bool g) { granted = g; });
  ASSERT_TRUE(spinUntil([&] { return granted.has_value(); }, 10));
  EXPECT_FALSE(*granted);
}

TEST_F(StatusBusTest, LauncherEntrySendsCountAndQuicklist) {
  FakeDesktopServices desktop(address(), false, false);
  std::vector<std::string> commands;
  {
    UnityLauncher launcher("orvane-shell.desktop");
    launcher.setQuicklist({MenuRow::action("打开窗口", "showWindow"),
                           MenuRow::action("客服消息", "openChat")},
                          [&](const std::string& c) { commands.push_back(c); });
    launcher.setCount(99);
    launcher.setCount(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return desktop.launcherUpdates.size() == 3; }));
    EXPECT_NE(desktop.launcherUpdates[1].find("'count': <int64 99>"), std::string::npos)
        << desktop.launcherUpdates[1];
    EXPECT_NE(desktop.launcherUpdates[1].find("'count-visible': <true>"), std::string::npos);
    EXPECT_NE(desktop.launcherUpdates[2].find("'count-visible': <false>"), std::string::npos);
    EXPECT_NE(desktop.launcherUpdates[2].find("application://orvane-shell.desktop"),
              std::string::npos);

    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const std::string name = g_dbus_connection_get_unique_name(own);
    g_object_unref(own);
    auto rows = desktop.layout(name, "/com/canonical/unity/launcherentry/orvane/quicklist");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].label, "客服消息");
    desktop.click(name, "/com/canonical/unity/launcherentry/orvane/quicklist", rows[1].id);
    ASSERT_TRUE(spinUntil([&] { return !commands.empty(); }));
    EXPECT_EQ(commands, std::vector<std::string>{"openChat"});
  }
  spinFor(0.1);
}

}  // namespace
}  // namespace orv
