#include "platform/linux/fd_notifier.h"
#include "app/app_info.h"
#include "platform/linux/session_bus.h"
#include "util/text.h"

#include <gio/gio.h>

#include <map>
#include <string>

namespace orv {

namespace {
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kAppName = "智能Orvane";
// A server started on demand may take a moment.
constexpr int kCallTimeoutMs = 5000;
// How long the link of a notification the user dismissed waits for a late click report.
constexpr guint kDismissedLinkMs = 1000;

}  // namespace

struct FdNotifier::State {
  GDBusConnection* connection = nullptr;
  GCancellable* cancellable = g_cancellable_new();
  guint actionSubscription = 0;
  guint closedSubscription = 0;
  std::function<void(const std::string&)> onClick;
  std::map<guint32, std::string> links;  // shown notifications by the server's id
  // Whether the server reads bodies as markup; assumed until it says otherwise.
  bool bodyMarkup = true;
};

namespace {

using State = FdNotifier::State;

struct Hold {
  std::weak_ptr<State> state;
  std::string link;
  std::function<void(bool)> answer;
};

void onAction(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
  auto state = static_cast<Hold*>(data)->state.lock();
  if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) return;
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  auto it = state->links.find(id);
  if (it == state->links.end() || g_strcmp0(action, "default") != 0) return;
  const std::string link = it->second;
  state->links.erase(it);
  if (state->onClick) state->onClick(link);
}

void onClosed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
              GVariant* parameters, gpointer data) {
  auto state = static_cast<Hold*>(data)->state.lock();
  if (!state || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) return;
  guint32 id = 0, reason = 0;
  g_variant_get(parameters, "(uu)", &id, &reason);
  if (reason != 2) {
    state->links.erase(id);
    return;
  }
  // Dismissed by the user. Some servers report a click just after closing the notification:
  // the link waits a moment for that report, then goes.
  struct Dismissed {
    std::weak_ptr<State> state;
    guint32 id;
  };
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kDismissedLinkMs,
      +[](gpointer data) -> gboolean {
        auto* d = static_cast<Dismissed*>(data);
        if (auto s = d->state.lock()) s->links.erase(d->id);
        return G_SOURCE_REMOVE;
      },
      new Dismissed{state, id}, +[](gpointer data) { delete static_cast<Dismissed*>(data); });
}

void dropHold(gpointer data) { delete static_cast<Hold*>(data); }

}  // namespace

FdNotifier::FdNotifier() : state_(std::make_shared<State>()) {
  if (!sessionBusExists()) return;
  GError* error = nullptr;
  state_->connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (state_->connection == nullptr) {
    g_debug("notifications: %s", error->message);
    g_clear_error(&error);
    return;
  }
  state_->actionSubscription = g_dbus_connection_signal_subscribe(
      state_->connection, nullptr, kName, "ActionInvoked", kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &onAction, new Hold{state_}, &dropHold);
  state_->closedSubscription = g_dbus_connection_signal_subscribe(
      state_->connection, nullptr, kName, "NotificationClosed", kPath, nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE, &onClosed, new Hold{state_}, &dropHold);
}

FdNotifier::~FdNotifier() {
  State& s = *state_;
  g_cancellable_cancel(s.cancellable);
  if (s.connection != nullptr) {
    g_dbus_connection_signal_unsubscribe(s.connection, s.actionSubscription);
    g_dbus_connection_signal_unsubscribe(s.connection, s.closedSubscription);
    g_object_unref(s.connection);
  }
  g_object_unref(s.cancellable);
}

void FdNotifier::requestAuthorization(std::function<void(bool granted)> answer) {
  if (state_->connection == nullptr) {
    // Still answered on the main loop, as a server's answer would be.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
      static_cast<Hold*>(data)->answer(false);
      return G_SOURCE_REMOVE;
    }, new Hold{state_, {}, std::move(answer)}, &dropHold);
    return;
  }
  g_dbus_connection_call(
      state_->connection, kName, kPath, kName, "GetServerInformation", nullptr,
      G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, state_->cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Hold> h(static_cast<Hold*>(data));
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        const bool granted = reply != nullptr;
        if (reply != nullptr) g_variant_unref(reply);
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_clear_error(&error);
        if (!cancelled && h->state.lock()) h->answer(granted);
      },
      new Hold{state_, {}, std::move(answer)});
  g_dbus_connection_call(
      state_->connection, kName, kPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, state_->cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Hold> h(static_cast<Hold*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        auto state = h->state.lock();
        if (reply == nullptr || !state) {
          if (reply != nullptr) g_variant_unref(reply);
          return;
        }
        const gchar** capabilities = nullptr;
        g_variant_get(reply, "(^a&s)", &capabilities);
        state->bodyMarkup = g_strv_contains(capabilities, "body-markup");
        g_free(capabilities);
        g_variant_unref(reply);
      },
      new Hold{state_});
}

void FdNotifier::setClickHandler(std::function<void(const std::string& link)> onClick) {
  state_->onClick = std::move(onClick);
}

void FdNotifier::post(const Notification& n) {
  if (state_->connection == nullptr) return;
  const gchar* actions[] = {"default", "打开", nullptr};
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(appId));
  // The summary is plain text by the protocol; the body is markup for servers that say so.
  const std::string title = madeValidUtf8(n.title);
  const std::string body = state_->bodyMarkup ? markupEscaped(madeValidUtf8(n.body)) : madeValidUtf8(n.body);
  g_dbus_connection_call(
      state_->connection, kName, kPath, kName, "Notify",
      g_variant_new("(susss^as@a{sv}i)", kAppName, 0u, "", title.c_str(), body.c_str(), actions,
                    g_variant_builder_end(&hints), -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, state_->cancellable,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Hold> h(static_cast<Hold*>(data));
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        if (reply == nullptr) return;  // not shown: nothing to click
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        if (auto state = h->state.lock()) state->links[id] = h->link;
      },
      new Hold{state_, n.link});
}

}  // namespace orv
