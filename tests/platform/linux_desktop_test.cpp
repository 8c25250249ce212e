// LinuxDesktop against a private dbus-daemon that stands in for both the system and the session
// bus, with a fake logind and a fake GNOME session manager living in this process.
#include "platform/linux/linux_desktop.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include "fakes/fake_desktop_bus.h"
#include "fakes/scoped_env.h"
#include "fakes/spin.h"
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::connectToBus;
using test::spinFor;
using test::spinUntil;

constexpr const char* kIntrospection = R"(
<node>
  <interface name='org.freedesktop.login1.Manager'>
    <method name='Inhibit'>
      <arg type='s' direction='in'/><arg type='s' direction='in'/>
      <arg type='s' direction='in'/><arg type='s' direction='in'/>
      <arg type='h' direction='out'/>
    </method>
    <signal name='PrepareForShutdown'><arg type='b'/></signal>
  </interface>
)" ORV_GNOME_SESSION_INTERFACE_XML "</node>";

// Whether the write ends of the pipe handed out by the fake logind are all closed.
bool hungUp(int readEnd) {
  pollfd p{readEnd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

class FakeServices {
 public:
  explicit FakeServices(const char* address, bool serve) {
    GError* error = nullptr;
    connection_ = connectToBus(address);
    if (!serve) return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    g_assert_no_error(error);
    static const GDBusInterfaceVTable vtable = {&FakeServices::call, nullptr, nullptr};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/login1", node->interfaces[0],
                                      &vtable, this, nullptr, &error);
    g_assert_no_error(error);
    g_dbus_connection_register_object(connection_, "/org/gnome/SessionManager", node->interfaces[1],
                                      &vtable, this, nullptr, &error);
    g_assert_no_error(error);
    g_dbus_node_info_unref(node);
    for (const char* name : {"org.freedesktop.login1", "org.gnome.SessionManager"})
      test::requestName(connection_, name);
  }

  ~FakeServices() {
    for (int fd : readEnds) ::close(fd);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  void announceShutdown(bool starting) {
    g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/login1",
                                  "org.freedesktop.login1.Manager", "PrepareForShutdown",
                                  g_variant_new("(b)", starting), nullptr);
    g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
  }

  struct Call {
    std::string interface, method;
    std::vector<std::string> strings;
    std::vector<guint32> numbers;
    int readEnd = -1;     // logind Inhibit: our end of the inhibitor handed out
    guint32 cookie = 0;   // session manager Inhibit: the cookie handed out
  };
  // The call that asked for `method` with `reason`; none when there was none.
  const Call* find(const std::string& interface, const std::string& method,
                   const std::string& reason) const {
    for (const auto& c : calls)
      if (c.interface == interface && c.method == method &&
          std::find(c.strings.begin(), c.strings.end(), reason) != c.strings.end())
        return &c;
    return nullptr;
  }
  int uninhibits(guint32 cookie) const {
    int n = 0;
    for (const auto& c : calls) n += c.method == "Uninhibit" && c.numbers == std::vector<guint32>{cookie};
    return n;
  }
  std::vector<Call> calls;
  std::vector<int> readEnds;
  static constexpr guint32 kCookie = 4242;

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                   const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer data) {
    auto* self = static_cast<FakeServices*>(data);
    Call c{interface, method, {}, {}};
    for (gsize i = 0; i < g_variant_n_children(parameters); ++i) {
      GVariant* child = g_variant_get_child_value(parameters, i);
      if (g_variant_is_of_type(child, G_VARIANT_TYPE_STRING))
        c.strings.emplace_back(g_variant_get_string(child, nullptr));
      else if (g_variant_is_of_type(child, G_VARIANT_TYPE_UINT32))
        c.numbers.push_back(g_variant_get_uint32(child));
      g_variant_unref(child);
    }
    self->calls.push_back(c);

    if (c.interface == "org.freedesktop.login1.Manager") {
      int fds[2];
      ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
      GUnixFDList* list = g_unix_fd_list_new();
      const gint index = g_unix_fd_list_append(list, fds[1], nullptr);
      ::close(fds[1]);
      self->readEnds.push_back(fds[0]);
      self->calls.back().readEnd = fds[0];
      g_dbus_method_invocation_return_value_with_unix_fd_list(invocation,
                                                              g_variant_new("(h)", index), list);
      g_object_unref(list);
    } else if (c.method == "Inhibit") {
      // A cookie of its own per inhibition, the first one kCookie.
      self->calls.back().cookie = kCookie + self->cookies++;
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", self->calls.back().cookie));
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  }

  GDBusConnection* connection_ = nullptr;
  guint32 cookies = 0;
};

class LinuxDesktopBusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test bus clears the display and both bus addresses; later tests in this process
    // need them back.
    for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS"})
      env_.set(name, g_getenv(name));
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);  // points DBUS_SESSION_BUS_ADDRESS at it
    g_setenv("DBUS_SYSTEM_BUS_ADDRESS", g_test_dbus_get_bus_address(bus_), TRUE);
  }
  void TearDown() override {
    g_test_dbus_down(bus_);  // also clears both bus addresses
    g_object_unref(bus_);
  }
  const char* address() { return g_test_dbus_get_bus_address(bus_); }

  test::ScopedEnv env_;
  GTestDBus* bus_ = nullptr;
};

TEST_F(LinuxDesktopBusTest, InhibitsIdleOnBothBusesAndHearsTheShutdownAnnouncement) {
  FakeServices fake(address(), true);
  int powerOffs = 0;
  auto desktop = std::make_unique<LinuxDesktop>();
  desktop->onPowerOff([&] { ++powerOffs; });
  EXPECT_TRUE(desktop->inhibitIdleSleep("keeping the shops online"));

  ASSERT_TRUE(spinUntil([&] { return fake.calls.size() == 2; }));
  for (const auto& call : fake.calls) {
    SCOPED_TRACE(call.interface);
    EXPECT_EQ(call.method, "Inhibit");
    if (call.interface == "org.freedesktop.login1.Manager") {
      EXPECT_EQ(call.strings, (std::vector<std::string>{"idle", "智能Orvane",
                                                        "keeping the shops online", "block"}));
    } else {
      EXPECT_EQ(call.strings, (std::vector<std::string>{"智能Orvane", "keeping the shops online"}));
      EXPECT_EQ(call.numbers, (std::vector<guint32>{0, 8}));
    }
  }

  // The logind inhibitor lasts as long as its descriptor stays open.
  ASSERT_EQ(fake.readEnds.size(), 1u);
  spinFor(0.3);
  EXPECT_FALSE(hungUp(fake.readEnds[0])) << "the inhibitor was let go early";

  // Our subscription went out before the Inhibit call on the same connection, so it is in place.
  fake.announceShutdown(false);
  spinFor(0.2);
  EXPECT_EQ(powerOffs, 0) << "a called-off shutdown is not a power-off";
  fake.announceShutdown(true);
  EXPECT_TRUE(spinUntil([&] { return powerOffs == 1; }));

  desktop.reset();
  EXPECT_TRUE(spinUntil([&] { return hungUp(fake.readEnds[0]); }, 2.0));
  EXPECT_TRUE(spinUntil([&] { return fake.calls.size() == 3; }, 2.0));
  if (fake.calls.size() == 3) {
    EXPECT_EQ(fake.calls[2].method, "Uninhibit");
    EXPECT_EQ(fake.calls[2].numbers, std::vector<guint32>{FakeServices::kCookie});
  }
  fake.announceShutdown(true);
  spinFor(0.2);
  EXPECT_EQ(powerOffs, 1) << "no action after the desktop is gone";
}

TEST_F(LinuxDesktopBusTest, HoldsForOnePieceOfWorkEndWhenReleased) {
  FakeServices fake(address(), true);
  auto desktop = std::make_unique<LinuxDesktop>();
  const char* logind = "org.freedesktop.login1.Manager";
  const char* gnome = "org.gnome.SessionManager";
  const std::uint64_t run = desktop->holdAwake("检查抖店后台");
  const std::uint64_t crawl = desktop->holdAwake("后台读取店铺数据");
  EXPECT_NE(run, crawl);
  ASSERT_TRUE(spinUntil([&] { return fake.calls.size() == 4; }));
  const FakeServices::Call* runFd = fake.find(logind, "Inhibit", "检查抖店后台");
  const FakeServices::Call* runCookie = fake.find(gnome, "Inhibit", "检查抖店后台");
  const FakeServices::Call* crawlFd = fake.find(logind, "Inhibit", "后台读取店铺数据");
  const FakeServices::Call* crawlCookie = fake.find(gnome, "Inhibit", "后台读取店铺数据");
  ASSERT_TRUE(runFd && runCookie && crawlFd && crawlCookie);
  EXPECT_EQ(runFd->strings, (std::vector<std::string>{"idle", "智能Orvane", "检查抖店后台", "block"}));
  const int runEnd = runFd->readEnd, crawlEnd = crawlFd->readEnd;
  const guint32 runKey = runCookie->cookie, crawlKey = crawlCookie->cookie;
  spinFor(0.2);  // the answers reach the desktop

  // Releasing one hold ends its own inhibitions only, once.
  desktop->releaseAwake(run);
  EXPECT_TRUE(spinUntil([&] { return hungUp(runEnd); }, 2.0));
  EXPECT_TRUE(spinUntil([&] { return fake.uninhibits(runKey) == 1; }, 2.0));
  desktop->releaseAwake(run);
  desktop->releaseAwake(12345);  // never given
  spinFor(0.3);
  EXPECT_EQ(fake.calls.size(), 5u);
  EXPECT_EQ(fake.uninhibits(runKey), 1);
  EXPECT_FALSE(hungUp(crawlEnd));

  // Released before the services answered: the answers are let go as they arrive.
  desktop->releaseAwake(desktop->holdAwake("short"));
  ASSERT_TRUE(spinUntil([&] {
    return fake.find(logind, "Inhibit", "short") && fake.find(gnome, "Inhibit", "short");
  }, 2.0));
  const int shortEnd = fake.find(logind, "Inhibit", "short")->readEnd;
  const guint32 shortKey = fake.find(gnome, "Inhibit", "short")->cookie;
  EXPECT_TRUE(spinUntil([&] { return hungUp(shortEnd); }, 2.0));
  EXPECT_TRUE(spinUntil([&] { return fake.uninhibits(shortKey) == 1; }, 2.0));

  // The rest go with the desktop.
  desktop.reset();
  EXPECT_TRUE(spinUntil([&] { return hungUp(crawlEnd); }, 2.0));
  EXPECT_TRUE(spinUntil([&] { return fake.uninhibits(crawlKey) == 1; }, 2.0));
}

TEST_F(LinuxDesktopBusTest, BusesWithoutTheServicesAreShruggedOff) {
  FakeServices nobody(address(), false);
  int powerOffs = 0;
  {
    LinuxDesktop desktop;
    desktop.onPowerOff([&] { ++powerOffs; });
    EXPECT_TRUE(desktop.inhibitIdleSleep("reason")) << "the requests did go out";
    desktop.releaseAwake(desktop.holdAwake("reason"));
    desktop.holdAwake("kept");
    spinFor(0.3);
  }
  spinFor(0.1);
  EXPECT_EQ(powerOffs, 0);
}

// A file manager on the session bus that records what it was asked to show.
class FakeFileManager {
 public:
  explicit FakeFileManager(const char* address) {
    GError* error = nullptr;
    connection_ = connectToBus(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(R"(
<node><interface name='org.freedesktop.FileManager1'>
  <method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>
</interface></node>)", &error);
    g_assert_no_error(error);
    static const GDBusInterfaceVTable vtable = {&FakeFileManager::call, nullptr, nullptr};
    g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                      node->interfaces[0], &vtable, this, nullptr, &error);
    g_assert_no_error(error);
    g_dbus_node_info_unref(node);
    test::requestName(connection_, "org.freedesktop.FileManager1");
  }
  ~FakeFileManager() {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  std::vector<std::vector<std::string>> shown;

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<FakeFileManager*>(data);
    const gchar** uris = nullptr;
    const gchar* startup = nullptr;
    g_variant_get(parameters, "(^a&s&s)", &uris, &startup);
    std::vector<std::string> list;
    for (const gchar** u = uris; u && *u; ++u) list.emplace_back(*u);
    g_free(uris);
    self->shown.push_back(list);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  GDBusConnection* connection_ = nullptr;
};

TEST_F(LinuxDesktopBusTest, RevealsAFileThroughTheFileManager) {
  FakeFileManager manager(address());
  LinuxDesktop desktop;
  desktop.revealFile("/tmp/下载 目录/订单 (2).xlsx");
  ASSERT_TRUE(spinUntil([&] { return !manager.shown.empty(); }));
  EXPECT_EQ(manager.shown[0], std::vector<std::string>{
                                  "file:///tmp/%E4%B8%8B%E8%BD%BD%20%E7%9B%AE%E5%BD%95/"
                                  "%E8%AE%A2%E5%8D%95%20(2).xlsx"});
  desktop.revealFile("relative/name.txt");  // not a place a file manager can show
  spinFor(0.2);
  EXPECT_EQ(manager.shown.size(), 1u);
}

TEST(LinuxDesktop, WithoutAnyBusItAnswersFalseAtOnce) {
  g_autofree gchar* runtime = g_dir_make_tmp("orvane-runtime-XXXXXX", nullptr);
  ASSERT_NE(runtime, nullptr);
  struct Env {
    const char* name;
    const char* system;
    const char* session;  // nullptr: unset, leaving XDG_RUNTIME_DIR to decide
  };
  const Env cases[] = {
      {"sockets that do not exist", "unix:path=/nonexistent/orvane/system_bus_socket",
       "unix:path=/nonexistent/orvane/session_bus_socket"},
      // With DISPLAY set GLib would start dbus-launch to find a session bus; we must not.
      {"no session address at all", "unix:path=/nonexistent/orvane/system_bus_socket", nullptr},
  };
  test::ScopedEnv scoped;
  scoped.set("XDG_RUNTIME_DIR", runtime);
  scoped.set("DISPLAY", ":99");
  for (const auto& env : cases) {
    SCOPED_TRACE(env.name);
    scoped.set("DBUS_SYSTEM_BUS_ADDRESS", env.system);
    scoped.set("DBUS_SESSION_BUS_ADDRESS", env.session);

    int powerOffs = 0;
    const gint64 start = g_get_monotonic_time();
    {
      LinuxDesktop desktop;
      desktop.onPowerOff([&] { ++powerOffs; });
      EXPECT_FALSE(desktop.inhibitIdleSleep("reason"));
      const std::uint64_t token = desktop.holdAwake("reason");
      EXPECT_NE(token, 0u) << "a token even where nothing could hold";
      desktop.releaseAwake(token);
      EXPECT_LT(g_get_monotonic_time() - start, G_USEC_PER_SEC) << "nothing may block";
      spinFor(0.1);
    }
    EXPECT_EQ(powerOffs, 0);
  }
  ::rmdir(runtime);
}

}  // namespace
}  // namespace orv
