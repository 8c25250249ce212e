// SecretKeyring against a real gnome-keyring-daemon on a private session bus of the test's own,
// with its own home and data folders: the developer's keyring is never reached.
#include "platform/linux/secret_keyring.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_desktop_bus.h"
#include "fakes/scoped_env.h"
#include "fakes/spin.h"
#include "fakes/temp_dir.h"

namespace orv {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::spinFor;
using test::spinUntil;

constexpr const char* kService = "orv-platform-login";
constexpr const char* kPassword = "test-keyring-password";

struct Answered {
  std::vector<KeyringResult> results;
  bool insideCall = false;
};

// A private bus with no service activation, optionally with gnome-keyring on it.
class SecretKeyringTest : public ::testing::Test {
protected:
  void SetUp() override {
    env_.set("DBUS_SESSION_BUS_ADDRESS", g_getenv("DBUS_SESSION_BUS_ADDRESS"));
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const std::string dir = home_.str() + "/" + name;
      g_mkdir_with_parents(dir.c_str(), 0700);
      env_.set(name, dir.c_str());
    }
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
  }

  void TearDown() override {
    keyring_.reset();
    spinFor(0.1);  // late libsecret callbacks let go of the bus connection
    if (daemon_ != nullptr) {
      g_subprocess_send_signal(daemon_, SIGTERM);
      g_subprocess_wait(daemon_, nullptr, nullptr);
      g_object_unref(daemon_);
    }
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  // gnome-keyring-daemon with a fresh login keyring, unlocked with the test password.
  void startDaemon() {
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_SILENCE));
    GError* error = nullptr;
    daemon_ = g_subprocess_launcher_spawn(launcher, &error, "gnome-keyring-daemon", "--replace", "--unlock",
                                          "--components=secrets", "--foreground", nullptr);
    g_object_unref(launcher);
    ASSERT_NE(daemon_, nullptr) << (error ? error->message : "");
    GOutputStream* in = g_subprocess_get_stdin_pipe(daemon_);
    ASSERT_TRUE(g_output_stream_write_all(in, kPassword, strlen(kPassword), nullptr, nullptr, nullptr));
    g_output_stream_close(in, nullptr, nullptr);
    ASSERT_TRUE(spinUntil([&] { return nameHasOwner("org.freedesktop.secrets"); }, 20))
        << "gnome-keyring-daemon never came on the bus";
    ASSERT_FALSE(defaultCollectionPath().empty()) << "the daemon made no default collection";
  }

  bool nameHasOwner(const char* name) {
    GVariant* reply = busCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", g_variant_new("(s)", name));
    gboolean owned = FALSE;
    if (reply != nullptr) {
      g_variant_get(reply, "(b)", &owned);
      g_variant_unref(reply);
    }
    return owned;
  }

  GVariant* busCall(const char* name, const char* path, const char* interface, const char* method,
                    GVariant* args) {
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (connection == nullptr) return nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, name, path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_object_unref(connection);
    return reply;
  }

  std::string defaultCollectionPath() {
    GVariant* reply = busCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                              "org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"));
    if (reply == nullptr) return {};
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    std::string out = g_strcmp0(path, "/") == 0 ? "" : path;
    g_variant_unref(reply);
    return out;
  }

  bool defaultCollectionLocked() {
    GVariant* reply =
        busCall("org.freedesktop.secrets", defaultCollectionPath().c_str(), "org.freedesktop.DBus.Properties",
                "Get", g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"));
    if (reply == nullptr) return false;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool locked = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
  }

  // Locks the default collection through the service, as a screen lock or the user would.
  void lockDefaultCollection() {
    const std::string path = defaultCollectionPath();
    const gchar* paths[] = {path.c_str(), nullptr};
    GVariant* reply = busCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                              "org.freedesktop.Secret.Service", "Lock", g_variant_new("(^ao)", paths));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    ASSERT_TRUE(defaultCollectionLocked());
  }

  struct Item {
    std::string label, secret;
  };
  // Every item for the account, as another program sees them.
  std::vector<Item> items(const std::string& account) {
    std::vector<Item> out;
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                      nullptr, nullptr);
    if (service == nullptr) return out;
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    GList* found = secret_service_search_sync(
        service, nullptr, attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
        nullptr, nullptr);
    for (GList* l = found; l != nullptr; l = l->next) {
      SecretItem* item = SECRET_ITEM(l->data);
      gchar* label = secret_item_get_label(item);
      Item row{label ? label : ""};
      g_free(label);
      if (SecretValue* value = secret_item_get_secret(item)) {
        gsize length = 0;
        const gchar* data = secret_value_get(value, &length);
        row.secret.assign(data, length);
        secret_value_unref(value);
      }
      out.push_back(row);
    }
    g_list_free_full(found, g_object_unref);
    g_hash_table_unref(attributes);
    g_object_unref(service);
    return out;
  }

  // A second item for the same pair in the default collection, as an older program might have
  // left (an extra attribute keeps the service from replacing the first).
  void addDuplicate(const std::string& account, const std::string& secret) {
    SecretService* service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                      nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, "default", SECRET_COLLECTION_NONE, nullptr, nullptr);
    ASSERT_NE(collection, nullptr);
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>(kService));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    g_hash_table_insert(attributes, const_cast<char*>("origin"), const_cast<char*>("older"));
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    SecretItem* item = secret_item_create_sync(collection, nullptr, attributes, "older copy", value,
                                               SECRET_ITEM_CREATE_NONE, nullptr, nullptr);
    EXPECT_NE(item, nullptr);
    if (item != nullptr) g_object_unref(item);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    g_object_unref(collection);
    g_object_unref(service);
  }

  // Runs secret-tool (the standard command-line tool) with `input` on its standard input.
  std::string secretTool(std::vector<const char*> args, const std::string& input = "") {
    args.insert(args.begin(), "secret-tool");
    args.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* tool = g_subprocess_newv(
        args.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
        &error);
    EXPECT_NE(tool, nullptr) << (error ? error->message : "");
    if (tool == nullptr) return {};
    gchar* out = nullptr;
    EXPECT_TRUE(g_subprocess_communicate_utf8(tool, input.c_str(), nullptr, &out, nullptr, nullptr));
    g_subprocess_wait(tool, nullptr, nullptr);
    EXPECT_TRUE(g_subprocess_get_successful(tool)) << args[1];
    std::string text = out ? out : "";
    g_free(out);
    g_object_unref(tool);
    return text;
  }

  SecretKeyring& keyring(std::chrono::milliseconds limit = 60s) {
    if (!keyring_) keyring_ = std::make_unique<SecretKeyring>(limit);
    return *keyring_;
  }

  // One call, the loop turned until its answer and a little past it (to catch a second one).
  KeyringResult run(const std::function<void(KeyringDone)>& start) {
    auto answered = std::make_shared<Answered>();
    bool inCall = true;
    start([answered, &inCall](KeyringResult r) {
      answered->insideCall |= inCall;
      answered->results.push_back(std::move(r));
    });
    inCall = false;
    EXPECT_TRUE(spinUntil([&] { return !answered->results.empty(); }, 30)) << "no answer";
    spinFor(0.05);
    EXPECT_EQ(answered->results.size(), 1u);
    EXPECT_FALSE(answered->insideCall);
    return answered->results.empty() ? KeyringResult{} : answered->results.front();
  }
  KeyringResult load(const std::string& account) {
    return run([&](KeyringDone done) { keyring().load(kService, account, std::move(done)); });
  }
  KeyringResult store(const std::string& account, const std::string& label, const std::string& secret) {
    return run([&](KeyringDone done) { keyring().store(kService, account, label, secret, std::move(done)); });
  }
  KeyringResult remove(const std::string& account) {
    return run([&](KeyringDone done) { keyring().remove(kService, account, std::move(done)); });
  }

  test::ScopedEnv env_;
  test::TempDir home_;
  GTestDBus* bus_ = nullptr;
  GSubprocess* daemon_ = nullptr;
  std::unique_ptr<SecretKeyring> keyring_;
};

TEST_F(SecretKeyringTest, StoresUpdatesInPlaceLoadsAndRemoves) {
  startDaemon();
  const std::string first = "eyJhIjoibWVyY2hhbnQiLCJwIjoiczNjcmV0In0=";
  const std::string second = "eyJhIjoibWVyY2hhbnQiLCJwIjoibmV3In0=";

  KeyringResult r = load("fxg");
  EXPECT_EQ(r.status, KeyringStatus::Missing) << r.error;

  r = store("fxg", "智能Orvane：抖店", first);
  ASSERT_EQ(r.status, KeyringStatus::Ok) << r.error;
  r = load("fxg");
  EXPECT_EQ(r.status, KeyringStatus::Ok) << r.error;
  EXPECT_EQ(r.secret, first);
  // The standard tool finds the item by the two attributes.
  EXPECT_EQ(secretTool({"lookup", "service", kService, "account", "fxg"}), first);

  r = store("fxg", "智能Orvane：抖店后台", second);
  ASSERT_EQ(r.status, KeyringStatus::Ok) << r.error;
  auto all = items("fxg");
  ASSERT_EQ(all.size(), 1u) << "an update must not add a second item";
  EXPECT_EQ(all[0].label, "智能Orvane：抖店后台");
  EXPECT_EQ(all[0].secret, second);
  EXPECT_EQ(load("fxg").secret, second);

  // Other keys are other items.
  ASSERT_EQ(store("tb", "智能Orvane：淘宝", first).status, KeyringStatus::Ok);
  EXPECT_EQ(load("tb").secret, first);
  EXPECT_EQ(load("fxg").secret, second);

  r = remove("fxg");
  EXPECT_EQ(r.status, KeyringStatus::Ok) << r.error;
  EXPECT_TRUE(items("fxg").empty());
  EXPECT_EQ(load("fxg").status, KeyringStatus::Missing);
  EXPECT_EQ(remove("fxg").status, KeyringStatus::Missing);
  EXPECT_EQ(load("tb").secret, first);
}

TEST_F(SecretKeyringTest, ItemsWrittenByAnotherProgramAreFoundAndUpdatedInPlace) {
  startDaemon();
  secretTool({"store", "--label=by hand", "service", kService, "account", "jd"}, "typed-by-hand");
  EXPECT_EQ(load("jd").secret, "typed-by-hand");

  // Two items for one pair leave one after a store, so every reader sees the same secret.
  addDuplicate("jd", "older-copy");
  ASSERT_EQ(items("jd").size(), 2u);

  ASSERT_EQ(store("jd", "智能Orvane：京东", "from-the-shell").status, KeyringStatus::Ok);
  auto all = items("jd");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].secret, "from-the-shell");
  EXPECT_EQ(all[0].label, "智能Orvane：京东");
  EXPECT_EQ(load("jd").secret, "from-the-shell");
  EXPECT_EQ(secretTool({"lookup", "service", kService, "account", "jd"}), "from-the-shell");
}

TEST_F(SecretKeyringTest, SecretsAndLabelsOfAnyBytesRoundTrip) {
  startDaemon();
  const std::vector<std::string> secrets = {
      "x", "密码 with spaces\tand\nlines", "nul\0inside"s, "\xff\xfe not UTF-8"s, std::string(100000, 'k')};
  for (size_t i = 0; i < secrets.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(store("k" + std::to_string(i), "智能Orvane：x", secrets[i]).status, KeyringStatus::Ok);
    KeyringResult r = load("k" + std::to_string(i));
    EXPECT_EQ(r.status, KeyringStatus::Ok);
    EXPECT_EQ(r.secret, secrets[i]);
  }
  // A label that is not UTF-8 still stores, with the bad bytes replaced.
  ASSERT_EQ(store("bad-label", "智能Orvane：\xff店", "p").status, KeyringStatus::Ok);
  auto all = items("bad-label");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].label, "智能Orvane：\xEF\xBF\xBD店");
}

TEST_F(SecretKeyringTest, UnusableNamesFailWithoutTouchingTheStore) {
  startDaemon();
  ASSERT_EQ(store("a", "l", "kept").status, KeyringStatus::Ok);
  // A NUL would cut the name to "a" and reach the item above.
  for (const std::string& account : {""s, "a\0b"s, "a\xff"s}) {
    SCOPED_TRACE(account);
    EXPECT_EQ(load(account).status, KeyringStatus::Failed);
    EXPECT_EQ(store(account, "l", "overwritten").status, KeyringStatus::Failed);
    EXPECT_EQ(remove(account).status, KeyringStatus::Failed);
  }
  KeyringResult r = run([&](KeyringDone done) { keyring().load("", "a", std::move(done)); });
  EXPECT_EQ(r.status, KeyringStatus::Failed);
  EXPECT_EQ(load("a").secret, "kept");
}

TEST_F(SecretKeyringTest, LockedCollectionFailsAtOnceWithoutPromptOrWrite) {
  startDaemon();
  ASSERT_EQ(store("stored", "智能Orvane：a", "before-lock").status, KeyringStatus::Ok);
  lockDefaultCollection();

  // The loop must keep turning while the keyring is asked.
  int ticks = 0;
  const guint ticker = g_timeout_add(10, +[](gpointer n) -> gboolean {
    ++*static_cast<int*>(n);
    return G_SOURCE_CONTINUE;
  }, &ticks);

  // The time limit is far away: an answer here comes from the lock check, not from giving up.
  for (const char* account : {"stored", "never-stored"}) {
    SCOPED_TRACE(account);
    KeyringResult r = load(account);
    EXPECT_EQ(r.status, KeyringStatus::Failed) << "a locked collection hides items: not Missing";
    EXPECT_EQ(r.error, "locked");
    EXPECT_TRUE(r.secret.empty());
    r = store(account, "智能Orvane：a", "while-locked");
    EXPECT_EQ(r.status, KeyringStatus::Failed);
    EXPECT_EQ(r.error, "locked");
    EXPECT_EQ(r.error.find("while-locked"), std::string::npos);
    r = remove(account);
    EXPECT_EQ(r.status, KeyringStatus::Failed);
    EXPECT_EQ(r.error, "locked");
  }
  g_source_remove(ticker);
  EXPECT_GT(ticks, 0);
  EXPECT_TRUE(defaultCollectionLocked()) << "nothing may unlock the collection";
}

TEST_F(SecretKeyringTest, NoSecretServiceOnTheBusFails) {
  // No daemon and no activation on this bus.
  KeyringResult r = store("fxg", "智能Orvane：抖店", "nowhere-to-go");
  EXPECT_EQ(r.status, KeyringStatus::Failed);
  EXPECT_NE(r.error, "Secret Service did not answer in time");
  EXPECT_EQ(r.error.find("nowhere-to-go"), std::string::npos);
  EXPECT_EQ(load("fxg").status, KeyringStatus::Failed);
  EXPECT_EQ(remove("fxg").status, KeyringStatus::Failed);
  // Nothing was written anywhere instead.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path()))
    if (entry.is_regular_file()) files.push_back(entry.path());
  EXPECT_TRUE(files.empty()) << files.front();
}

// A Secret Service that takes every call and never answers.
struct SilentService {
  explicit SilentService(const char* address) : connection(test::connectToBus(address)) {
    static const char xml[] =
        "<node><interface name='org.freedesktop.Secret.Service'>"
        "<method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>"
        "<arg type='v' direction='out'/><arg type='o' direction='out'/></method>"
        "</interface></node>";
    info = g_dbus_node_info_new_for_xml(xml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* invocation, gpointer self) {
          static_cast<SilentService*>(self)->held.push_back(invocation);
        },
        nullptr, nullptr, {}};
    id = g_dbus_connection_register_object(connection, "/org/freedesktop/secrets", info->interfaces[0], &vtable,
                                           this, nullptr, nullptr);
    test::requestName(connection, "org.freedesktop.secrets");
  }
  ~SilentService() {
    for (GDBusMethodInvocation* invocation : held)
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "bye");
    g_dbus_connection_unregister_object(connection, id);
    g_dbus_node_info_unref(info);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
  }
  GDBusConnection* connection;
  GDBusNodeInfo* info = nullptr;
  guint id = 0;
  std::vector<GDBusMethodInvocation*> held;
};

TEST_F(SecretKeyringTest, AServiceThatNeverAnswersFailsAtTheTimeLimitAndTheQueueMovesOn) {
  SilentService silent(g_test_dbus_get_bus_address(bus_));
  SecretKeyring& ring = keyring(300ms);
  std::vector<std::string> order;
  std::vector<KeyringResult> results;
  auto record = [&](const char* name) {
    return [&, name](KeyringResult r) {
      order.push_back(name);
      results.push_back(std::move(r));
    };
  };
  const gint64 start = g_get_monotonic_time();
  ring.load(kService, "a", record("load"));
  ring.store(kService, "a", "l", "never-shown", record("store"));
  ring.remove(kService, "a", record("remove"));
  ASSERT_TRUE(spinUntil([&] { return results.size() == 3; }, 20));
  const double seconds = (g_get_monotonic_time() - start) / 1e6;
  EXPECT_EQ(order, (std::vector<std::string>{"load", "store", "remove"}));
  for (const KeyringResult& r : results) {
    EXPECT_EQ(r.status, KeyringStatus::Failed);
    EXPECT_EQ(r.error, "Secret Service did not answer in time");
  }
  // One call at a time, each with its own limit.
  EXPECT_GE(seconds, 0.85);
  EXPECT_FALSE(silent.held.empty());
}

TEST_F(SecretKeyringTest, CallsRunInOrderAndEachAnswersOnceEvenWhenTheKeyringGoes) {
  startDaemon();
  std::vector<std::string> seen;
  auto record = [&](const char* name) {
    return [&, name](KeyringResult r) {
      seen.push_back(std::string(name) + ":" + (r.status == KeyringStatus::Ok        ? "ok"
                                                : r.status == KeyringStatus::Missing ? "missing"
                                                                                     : "failed") +
                     (r.secret.empty() ? "" : ":" + r.secret));
    };
  };
  // Made back to back: a load that overtook the store would answer Missing.
  SecretKeyring& ring = keyring();
  ring.store(kService, "q", "l", "one", record("store"));
  ring.load(kService, "q", record("load"));
  ring.remove(kService, "q", record("remove"));
  ring.load(kService, "q", record("load"));
  EXPECT_TRUE(seen.empty());
  ASSERT_TRUE(spinUntil([&] { return seen.size() == 4; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"store:ok", "load:ok:one", "remove:ok", "load:missing"}));

  // Gone with calls still waiting: each of them still answers, once.
  seen.clear();
  ring.store(kService, "q", "l", "two", record("store"));
  ring.load(kService, "q", record("load"));
  keyring_.reset();
  EXPECT_TRUE(seen.empty());
  spinFor(0.5);
  EXPECT_EQ(seen, (std::vector<std::string>{"store:failed", "load:failed"}));
}

}  // namespace
}  // namespace orv
