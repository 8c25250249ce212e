#include "platform/linux/unity_launcher.h"
#include "platform/linux/session_bus.h"
#include "util/text.h"

#include <gio/gio.h>

#include "platform/linux/dbus_menu.h"

namespace orv {

namespace {
constexpr const char* kPath = "/com/canonical/unity/launcherentry/orvane";
constexpr const char* kQuicklistPath = "/com/canonical/unity/launcherentry/orvane/quicklist";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";

}  // namespace

struct UnityLauncher::State {
  std::string appUri;
  GDBusConnection* connection = nullptr;
  std::optional<std::int64_t> count;
  std::unique_ptr<DbusMenu> quicklist;
};

UnityLauncher::UnityLauncher(std::string desktopId) : state_(std::make_shared<State>()) {
  state_->appUri = "application://" + desktopId;
  if (!sessionBusExists()) return;
  state_->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

UnityLauncher::~UnityLauncher() { g_clear_object(&state_->connection); }

void UnityLauncher::setCount(std::optional<std::int64_t> count) {
  if (count == state_->count) return;
  state_->count = count;
  update();
}

void UnityLauncher::setQuicklist(const std::vector<MenuRow>& rows, CommandHandler onCommand) {
  if (state_->connection == nullptr) return;
  if (!state_->quicklist) state_->quicklist = std::make_unique<DbusMenu>(kQuicklistPath);
  state_->quicklist->setRows(rows, std::move(onCommand));
  update();
}

void UnityLauncher::update() {
  if (state_->connection == nullptr) return;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&props, "{sv}", "count",
                        g_variant_new_int64(state_->count.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "count-visible",
                        g_variant_new_boolean(state_->count.has_value()));
  if (state_->quicklist)
    g_variant_builder_add(&props, "{sv}", "quicklist",
                          g_variant_new_string(state_->quicklist->path().c_str()));
  g_dbus_connection_emit_signal(state_->connection, nullptr, kPath, kInterface, "Update",
                                g_variant_new("(sa{sv})", state_->appUri.c_str(), &props),
                                nullptr);
}

}  // namespace orv
