#include "platform/linux/linux_desktop.h"
#include "util/text.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace orv {

namespace {

constexpr const char* kAppName = "智能Orvane";
constexpr int kCallTimeoutMs = 2000;
// A file manager started on demand may take a while to come up and answer.
constexpr int kRevealTimeoutMs = 10000;
constexpr guint kGnomeInhibitIdle = 8;

constexpr const char* kLogindName = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kGnomeName = "org.gnome.SessionManager";
constexpr const char* kGnomePath = "/org/gnome/SessionManager";
constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

bool isSocket(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Whether one entry of a D-Bus address list could be connected to. Only unix:path= can be
// checked cheaply; other transports we take on trust. autolaunch: would spawn a bus of our own,
// which would have no session manager on it anyway.
bool entryReachable(const std::string& entry) {
  const auto colon = entry.find(':');
  if (colon == std::string::npos) return false;
  const std::string transport = entry.substr(0, colon);
  if (transport == "autolaunch") return false;
  if (transport != "unix") return true;
  gchar** pairs = g_strsplit(entry.c_str() + colon + 1, ",", -1);
  bool reachable = true;
  for (gchar** kv = pairs; *kv != nullptr; ++kv) {
    if (g_str_has_prefix(*kv, "path=")) {
      gchar* path = g_uri_unescape_string(*kv + 5, nullptr);
      reachable = path != nullptr && isSocket(path);
      g_free(path);
    }
  }
  g_strfreev(pairs);
  return reachable;
}

// Resolved by hand rather than through GLib, which may run dbus-launch to find a session bus.
bool busReachable(GBusType type) {
  std::string addresses;
  if (type == G_BUS_TYPE_SYSTEM) {
    const char* env = g_getenv("DBUS_SYSTEM_BUS_ADDRESS");
    addresses = env != nullptr && *env != '\0' ? env : "unix:path=/var/run/dbus/system_bus_socket";
  } else {
    const char* env = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (env != nullptr && *env != '\0') {
      addresses = env;
    } else {
      const char* runtime = g_getenv("XDG_RUNTIME_DIR");
      if (runtime == nullptr || *runtime == '\0') return false;
      // Only a path GLib will pick by itself, so nothing that needs escaping.
      addresses = std::string("unix:path=") + runtime + "/bus";
    }
  }
  gchar** entries = g_strsplit(addresses.c_str(), ";", -1);
  bool reachable = false;
  for (gchar** e = entries; *e != nullptr && !reachable; ++e)
    reachable = **e != '\0' && entryReachable(*e);
  g_strfreev(entries);
  return reachable;
}

}  // namespace

struct LinuxDesktop::State {
  struct Bus {
    GBusType type;
    GDBusConnection* connection = nullptr;
    bool connecting = false;
    bool failed = false;
    std::vector<std::function<void(GDBusConnection*)>> waiting;
  };

  bool alive = true;
  GCancellable* cancellable = g_cancellable_new();
  Bus system{G_BUS_TYPE_SYSTEM};
  Bus session{G_BUS_TYPE_SESSION};
  bool shutdownRequested = false;
  guint shutdownSubscription = 0;
  std::vector<std::function<void()>> powerOffActions;
  // One idle-sleep hold: what each service answered, as it arrives.
  struct Inhibition {
    int fd = -1;                    // logind's inhibitor
    std::optional<guint32> cookie;  // the session manager's
  };
  std::uint64_t lastToken = 0;
  std::map<std::uint64_t, Inhibition> holds;  // released holds are gone from here
};

namespace {

using State = LinuxDesktop::State;

// GDBus user data: keeps the state alive until GLib lets go of it, however late that is.
struct Hold {
  std::shared_ptr<State> state;
  GBusType bus = G_BUS_TYPE_SYSTEM;
  std::uint64_t token = 0;  // the idle-sleep hold an Inhibit reply belongs to
};

gpointer hold(const std::shared_ptr<State>& state, GBusType bus = G_BUS_TYPE_SYSTEM,
              std::uint64_t token = 0) {
  return new Hold{state, bus, token};
}

void release(gpointer data) { delete static_cast<Hold*>(data); }

State::Bus& busOf(State& state, GBusType type) {
  return type == G_BUS_TYPE_SYSTEM ? state.system : state.session;
}

void onBus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Hold> h(static_cast<Hold*>(data));
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_finish(result, &error);
  State& state = *h->state;
  if (!state.alive) {
    g_clear_object(&connection);
    g_clear_error(&error);
    return;
  }
  State::Bus& bus = busOf(state, h->bus);
  bus.connecting = false;
  auto waiting = std::move(bus.waiting);
  bus.waiting.clear();
  if (connection == nullptr) {
    g_debug("no %s bus: %s", h->bus == G_BUS_TYPE_SYSTEM ? "system" : "session",
            error != nullptr ? error->message : "?");
    g_clear_error(&error);
    bus.failed = true;
    for (auto& work : waiting) work(nullptr);  // lets work with a fallback take it
    return;
  }
  // The system bus connection is ours alone; a restarting bus daemon must not take the
  // shell down with it (GLib's default for shared bus connections).
  if (h->bus == G_BUS_TYPE_SYSTEM) g_dbus_connection_set_exit_on_close(connection, FALSE);
  bus.connection = connection;
  for (auto& work : waiting) work(connection);
}

// Runs `work` once the bus is connected, or with none when connecting fails. False when that
// bus is known to be unusable.
bool withBus(const std::shared_ptr<State>& state, GBusType type,
             std::function<void(GDBusConnection*)> work) {
  State::Bus& bus = busOf(*state, type);
  if (bus.failed) return false;
  if (bus.connection != nullptr) {
    if (g_dbus_connection_is_closed(bus.connection)) return false;
    work(bus.connection);
    return true;
  }
  bus.waiting.push_back(std::move(work));
  if (!bus.connecting) {
    bus.connecting = true;
    g_bus_get(type, state->cancellable, &onBus, hold(state, type));
  }
  return true;
}

void onPrepareForShutdown(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                          GVariant* parameters, gpointer data) {
  const auto state = static_cast<Hold*>(data)->state;
  if (!state->alive || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
  gboolean starting = FALSE;
  g_variant_get(parameters, "(b)", &starting);
  if (!starting) return;  // false: a shutdown that was announced has been called off
  const auto actions = state->powerOffActions;  // an action may add another
  for (const auto& action : actions) {
    if (!state->alive) return;
    try {
      action();
    } catch (const std::exception& e) {
      g_critical("power-off action threw: %s", e.what());
    } catch (...) {
      g_critical("power-off action threw");
    }
  }
}

void ignoreReply(GObject* source, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

// With a callback the pending call keeps the connection open until it is answered; if ours was
// the last reference, a call without one would be dropped unsent.
void uninhibit(GDBusConnection* connection, guint32 cookie) {
  if (connection == nullptr || g_dbus_connection_is_closed(connection)) return;
  g_dbus_connection_call(connection, kGnomeName, kGnomePath, kGnomeName, "Uninhibit",
                         g_variant_new("(u)", cookie), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         kCallTimeoutMs, nullptr, &ignoreReply, nullptr);
}

// The hold a reply is for, none when it has been released (or the desktop is gone) meanwhile.
State::Inhibition* heldFor(const Hold& h) {
  if (!h.state->alive) return nullptr;
  auto it = h.state->holds.find(h.token);
  return it == h.state->holds.end() ? nullptr : &it->second;
}

void onLogindInhibit(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Hold> h(static_cast<Hold*>(data));
  GError* error = nullptr;
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds,
                                                                    result, &error);
  int fd = -1;
  if (reply != nullptr) {
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    if (fds != nullptr) fd = g_unix_fd_list_get(fds, index, &error);  // a duplicate we own
    g_variant_unref(reply);
  }
  g_clear_object(&fds);
  if (fd < 0) {
    if (h->state->alive) g_debug("logind idle inhibitor: %s", error ? error->message : "no fd");
    g_clear_error(&error);
    return;
  }
  State::Inhibition* held = heldFor(*h);
  if (held != nullptr && held->fd < 0)
    held->fd = fd;
  else
    ::close(fd);  // released before the answer came
}

void onGnomeInhibit(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Hold> h(static_cast<Hold*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr) {
    if (h->state->alive) g_debug("session manager idle inhibition: %s", error->message);
    g_clear_error(&error);
    return;
  }
  guint32 cookie = 0;
  g_variant_get(reply, "(u)", &cookie);
  g_variant_unref(reply);
  State::Inhibition* held = heldFor(*h);
  if (held != nullptr && !held->cookie)
    held->cookie = cookie;
  else  // released before the answer came; the shared session connection outlives us
    uninhibit(G_DBUS_CONNECTION(source), cookie);
}

void onLaunched(GObject*, GAsyncResult* result, gpointer data) {
  gchar* uri = static_cast<gchar*>(data);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
    g_debug("no default handler took %s: %s", uri, error->message);
    g_clear_error(&error);
  }
  g_free(uri);
}

// The desktop's default handler for `uri`, without waiting for it to start.
void launchDefault(const std::string& uri) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, &onLaunched,
                                          g_strdup(uri.c_str()));
}

struct Reveal {
  std::shared_ptr<State> state;
  std::string folderUri;  // opened instead when no file manager selects the file
};

void onShowItems(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> r(static_cast<Reveal*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return;
  }
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  g_debug("file manager: %s", error->message);
  g_clear_error(&error);
  if (r->state->alive && !cancelled) launchDefault(r->folderUri);
}

}  // namespace

LinuxDesktop::LinuxDesktop() : state_(std::make_shared<State>()) {}

LinuxDesktop::~LinuxDesktop() {
  State& s = *state_;
  s.alive = false;
  g_cancellable_cancel(s.cancellable);
  if (s.system.connection != nullptr && s.shutdownSubscription != 0)
    g_dbus_connection_signal_unsubscribe(s.system.connection, s.shutdownSubscription);
  for (const auto& [token, held] : s.holds) {
    if (held.fd >= 0) ::close(held.fd);
    if (held.cookie) uninhibit(s.session.connection, *held.cookie);
  }
  s.holds.clear();
  g_clear_object(&s.system.connection);
  g_clear_object(&s.session.connection);
  g_clear_object(&s.cancellable);
}

void LinuxDesktop::onPowerOff(std::function<void()> action) {
  state_->powerOffActions.push_back(std::move(action));
  if (state_->shutdownRequested || !busReachable(G_BUS_TYPE_SYSTEM)) return;
  state_->shutdownRequested = true;
  std::weak_ptr<State> weak = state_;
  withBus(state_, G_BUS_TYPE_SYSTEM, [weak](GDBusConnection* connection) {
    auto state = weak.lock();
    if (!state || connection == nullptr) return;
    state->shutdownSubscription = g_dbus_connection_signal_subscribe(
        connection, kLogindName, kLogindManager, "PrepareForShutdown", kLogindPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &onPrepareForShutdown, hold(state), &release);
  });
}

bool LinuxDesktop::inhibitIdleSleep(const std::string& reason) {
  // A hold nobody releases: it lasts as long as this object.
  const std::uint64_t token = ++state_->lastToken;
  return inhibit(token, reason);
}

std::uint64_t LinuxDesktop::holdAwake(const std::string& reason) {
  const std::uint64_t token = ++state_->lastToken;
  inhibit(token, reason);
  return token;
}

void LinuxDesktop::releaseAwake(std::uint64_t token) {
  auto it = state_->holds.find(token);
  if (it == state_->holds.end()) return;
  const State::Inhibition held = it->second;
  state_->holds.erase(it);
  // An answer still on its way is let go when it arrives (it finds no hold).
  if (held.fd >= 0) ::close(held.fd);
  if (held.cookie) uninhibit(state_->session.connection, *held.cookie);
}

bool LinuxDesktop::inhibit(std::uint64_t token, const std::string& reason) {
  const std::string why = madeValidUtf8(reason);
  std::weak_ptr<State> weak = state_;
  bool sent = false;
  state_->holds[token];

  if (busReachable(G_BUS_TYPE_SYSTEM)) {
    sent |= withBus(state_, G_BUS_TYPE_SYSTEM, [weak, why, token](GDBusConnection* connection) {
      auto state = weak.lock();
      // Released while the bus was still connecting: nothing to ask for.
      if (!state || connection == nullptr || !state->holds.count(token)) return;
      g_dbus_connection_call_with_unix_fd_list(
          connection, kLogindName, kLogindPath, kLogindManager, "Inhibit",
          g_variant_new("(ssss)", "idle", kAppName, why.c_str(), "block"), G_VARIANT_TYPE("(h)"),
          G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, state->cancellable, &onLogindInhibit,
          hold(state, G_BUS_TYPE_SYSTEM, token));
    });
  }
  if (busReachable(G_BUS_TYPE_SESSION)) {
    sent |= withBus(state_, G_BUS_TYPE_SESSION, [weak, why, token](GDBusConnection* connection) {
      auto state = weak.lock();
      if (!state || connection == nullptr || !state->holds.count(token)) return;
      g_dbus_connection_call(connection, kGnomeName, kGnomePath, kGnomeName, "Inhibit",
                             g_variant_new("(susu)", kAppName, 0u, why.c_str(), kGnomeInhibitIdle),
                             G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs,
                             state->cancellable, &onGnomeInhibit, hold(state, G_BUS_TYPE_SESSION, token));
    });
  }
  return sent;
}

void LinuxDesktop::openURL(const std::string& url) { launchDefault(madeValidUtf8(url)); }

void LinuxDesktop::revealFile(const std::string& path) {
  gchar* file = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* folder = g_filename_to_uri(dir, nullptr, nullptr);
  g_free(dir);
  if (file == nullptr || folder == nullptr) {  // a relative path: nothing sensible to show
    g_free(file);
    g_free(folder);
    return;
  }
  const std::string fileUri = file, folderUri = folder;
  g_free(file);
  g_free(folder);

  std::weak_ptr<State> weak = state_;
  const bool asked = busReachable(G_BUS_TYPE_SESSION) &&
      withBus(state_, G_BUS_TYPE_SESSION, [weak, fileUri, folderUri](GDBusConnection* connection) {
        auto state = weak.lock();
        if (!state) return;
        if (connection == nullptr) {
          launchDefault(folderUri);
          return;
        }
        const gchar* uris[] = {fileUri.c_str(), nullptr};
        // Auto-start allowed: file managers are usually started on demand for this call.
        g_dbus_connection_call(connection, kFileManagerName, kFileManagerPath, kFileManagerName,
                               "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, kRevealTimeoutMs, state->cancellable,
                               &onShowItems, new Reveal{state, folderUri});
      });
  if (!asked) launchDefault(folderUri);
}

std::string LinuxDesktop::downloadsFolder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return downloads != nullptr && *downloads != '\0' ? downloads : g_get_home_dir();
}

}  // namespace orv
