// The status item, its menu, the launcher entry and notifications against fake desktop
// services (a StatusNotifierWatcher, a notification server and a dock listening for launcher
// updates) on a private session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_desktop_bus.h"
#include "fakes/scoped_env.h"
#include "fakes/spin.h"
#include "platform/linux/fd_notifier.h"
#include "platform/linux/sni_status_item.h"
#include "platform/linux/tray_badge.h"
#include "platform/linux/unity_launcher.h"

namespace orv {
namespace {

using test::FakeDesktopServices;
using test::spinFor;
using test::spinUntil;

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

// The item's images as a tray host reads them.
std::vector<TrayPixmap> iconPixmaps(FakeDesktopServices& desktop, const std::string& name) {
  std::vector<TrayPixmap> out;
  GVariant* reply = desktop.ask(name, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "IconPixmap"));
  if (reply == nullptr) return out;
  GVariant* list = nullptr;
  g_variant_get(reply, "(v)", &list);
  for (gsize i = 0; i < g_variant_n_children(list); ++i) {
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(list, i, "(ii@ay)", &w, &h, &bytes);
    gsize n = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    out.push_back(TrayPixmap{w, h, std::vector<std::uint8_t>(data, data + n)});
    g_variant_unref(bytes);
  }
  g_variant_unref(list);
  g_variant_unref(reply);
  return out;
}

TEST_F(StatusBusTest, TheCountReachesTheToolTipAndTheIconWithTheirSignals) {
  FakeDesktopServices desktop(address(), true, false);
  auto item = makeSniStatusItem({"O", "智能Orvane", "showWindow"}, [](const std::string&) {});
  ASSERT_TRUE(item);
  ASSERT_TRUE(spinUntil([&] { return !desktop.itemService.empty(); }));
  const std::string name = desktop.itemSender;
  const std::vector<TrayPixmap> plain = iconPixmaps(desktop, name);
  ASSERT_EQ(plain.size(), 1u);

  item->setTooltip("智能Orvane · 未读消息 7 条");
  item->setBadge(7);
  ASSERT_TRUE(spinUntil([&] { return desktop.itemSignals.size() == 2; }));
  EXPECT_EQ(desktop.itemSignals, (std::vector<std::string>{"NewToolTip", "NewIcon"}));
  EXPECT_EQ(desktop.property(name, "ToolTip"), "('', [], '智能Orvane · 未读消息 7 条', '')");
  const std::vector<TrayPixmap> seven = iconPixmaps(desktop, name);
  ASSERT_EQ(seven.size(), 1u);
  EXPECT_EQ(seven[0], badged(plain[0], 7));
  EXPECT_NE(seven[0], plain[0]);
  // The badge's red, as the host gets it (straight ARGB, network order).
  const BadgeBox box = badgeBox(seven[0].width, seven[0].height, 7);
  const std::size_t i = (static_cast<std::size_t>(box.y + 1) * seven[0].width +
                         static_cast<std::size_t>(box.x + box.width / 2)) * 4;
  EXPECT_EQ(seven[0].argb[i], 0xFF);
  EXPECT_GT(seven[0].argb[i + 1], 200);
  EXPECT_LT(seven[0].argb[i + 2], 90);

  // What draws alike and says alike sends nothing; back to 0, the plain icon again.
  item->setBadge(150);
  item->setBadge(160);
  item->setTooltip("智能Orvane · 未读消息 7 条");
  item->setBadge(0);
  item->setTooltip("智能Orvane");
  ASSERT_TRUE(spinUntil([&] { return desktop.itemSignals.size() == 5; }));
  spinFor(0.1);
  EXPECT_EQ(desktop.itemSignals,
            (std::vector<std::string>{"NewToolTip", "NewIcon", "NewIcon", "NewIcon", "NewToolTip"}));
  EXPECT_EQ(iconPixmaps(desktop, name), plain);
  EXPECT_EQ(desktop.property(name, "ToolTip"), "('', [], '智能Orvane', '')");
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

TEST_F(StatusBusTest, BodiesAreEscapedForMarkupServersAndDismissedLinksGo) {
  FakeDesktopServices desktop(address(), false, true);
  auto authorized = [](FdNotifier& n) {
    std::optional<bool> granted;
    n.requestAuthorization([&](bool g) { granted = g; });
    EXPECT_TRUE(spinUntil([&] { return granted.has_value(); }));
    spinFor(0.2);  // the capabilities come with their own answer
  };
  FdNotifier notifier;
  std::vector<std::string> clicked;
  notifier.setClickHandler([&](const std::string& link) { clicked.push_back(link); });
  authorized(notifier);

  notifier.post({"<b>店</b> & 1", "x <i>y</i> & z", "#/one"});
  notifier.post({"t", "b", "#/two"});
  ASSERT_TRUE(spinUntil([&] { return desktop.shown.size() == 2; }));
  EXPECT_EQ(desktop.shown[0].summary, "<b>店</b> & 1") << "the summary is plain text";
  EXPECT_EQ(desktop.shown[0].body, "x &lt;i&gt;y&lt;/i&gt; &amp; z");
  spinFor(0.1);

  // Dismissed: a click reported right after still counts; later the link is gone.
  desktop.closed(7, 2);
  desktop.invoke(7, "default");
  desktop.closed(8, 2);
  ASSERT_TRUE(spinUntil([&] { return !clicked.empty(); }));
  spinFor(1.5);
  desktop.invoke(8, "default");
  spinFor(0.3);
  EXPECT_EQ(clicked, std::vector<std::string>{"#/one"});

  // A server that shows bodies as plain text gets them as they are.
  desktop.capabilities = {"actions", "body"};
  FdNotifier plain;
  authorized(plain);
  plain.post({"t", "a <b> & c", ""});
  ASSERT_TRUE(spinUntil([&] { return desktop.shown.size() == 3; }));
  EXPECT_EQ(desktop.shown[2].body, "a <b> & c");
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
    UnityLauncher launcher("org.orvane.Shell.desktop");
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
    EXPECT_NE(desktop.launcherUpdates[2].find("application://org.orvane.Shell.desktop"),
              std::string::npos);

    GDBusConnection* own = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const std::string name = g_dbus_connection_get_unique_name(own);
    g_object_unref(own);
    // The menu library exports the quicklist once it has the bus, which it asks for in the
    // background: under load that can come after the launcher's first updates.
    std::vector<FakeDesktopServices::Row> rows;
    ASSERT_TRUE(spinUntil([&] {
      rows = desktop.layout(name, "/com/canonical/unity/launcherentry/orvane/quicklist");
      return !rows.empty();
    }));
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
