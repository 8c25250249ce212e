#include "platform/linux/secret_keyring.h"

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <string.h>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "platform/linux/session_bus.h"

namespace orv {

namespace {

// Matched on "service" and "account" alone, so items written by secret-tool or another
// program with another schema name are found too.
const SecretSchema kSchema = {
    "org.orvane.shell.PlatformLogin",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

// D-Bus strings must be valid UTF-8 and cannot hold a NUL; a NUL would also cut an attribute
// short and match somebody else's item.
bool usableText(const std::string& s) {
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr);
}

std::string errorText(const char* what, GError* error) {
  std::string text = what;
  if (error != nullptr && error->message != nullptr) text += std::string(": ") + error->message;
  return text;
}

// The items of one search, each held once.
struct ItemList {
  std::vector<SecretItem*> items;
  explicit ItemList(GList* list) {
    for (GList* l = list; l != nullptr; l = l->next) items.push_back(SECRET_ITEM(l->data));
    g_list_free(list);
  }
  ~ItemList() {
    for (SecretItem* item : items) g_object_unref(item);
  }
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
};
using Items = std::shared_ptr<ItemList>;

enum class Kind { Load, Store, Remove };

struct Op {
  Kind kind = Kind::Load;
  std::string service, account, label, secret;
  KeyringDone done;
  GCancellable* cancellable = g_cancellable_new();
  guint timer = 0;
  bool answered = false;
  ~Op() {
    wipe(secret);
    g_object_unref(cancellable);
  }
};
using OpPtr = std::shared_ptr<Op>;

using Step = std::function<void(GObject*, GAsyncResult*)>;

// What libsecret hands back to a step. A call that comes back after its operation was
// answered (time limit, keyring closed) is dropped; its result is freed with the task.
struct Call {
  OpPtr op;
  Step step;
};

void onReady(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  if (call->op->answered) return;
  call->step(source, result);
}

gpointer call(const OpPtr& op, Step step) { return new Call{op, std::move(step)}; }

struct Answer {
  KeyringDone done;
  KeyringResult result;
};

void answerLater(KeyringDone done, KeyringResult result) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        auto* a = static_cast<Answer*>(data);
        if (a->done) a->done(std::move(a->result));
        return G_SOURCE_REMOVE;
      },
      new Answer{std::move(done), std::move(result)},
      +[](gpointer data) {
        auto* a = static_cast<Answer*>(data);
        wipe(a->result.secret);
        delete a;
      });
}

bool inCollection(SecretItem* item, SecretCollection* collection) {
  const std::string prefix = std::string(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection))) + "/";
  return g_str_has_prefix(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item)), prefix.c_str());
}

}  // namespace

struct SecretKeyring::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(std::chrono::milliseconds limit) : limit(limit) {}
  ~Impl() {
    if (service != nullptr) g_object_unref(service);
  }

  std::chrono::milliseconds limit;
  std::deque<OpPtr> queue;
  OpPtr current;
  // Kept between calls; dropped after any failure so that a restarted service gets a fresh
  // session on the next call.
  SecretService* service = nullptr;
  bool closed = false;

  void enqueue(OpPtr op) {
    if (closed) return answer(op, {KeyringStatus::Failed, {}, "keyring closed"});
    queue.push_back(std::move(op));
    pump();
  }

  void pump() {
    if (closed || current || queue.empty()) return;
    current = queue.front();
    queue.pop_front();
    struct Timer {
      std::weak_ptr<Impl> impl;
      OpPtr op;
    };
    current->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
        +[](gpointer data) -> gboolean {
          auto* t = static_cast<Timer*>(data);
          t->op->timer = 0;  // this source ends with this call
          if (auto impl = t->impl.lock())
            impl->answer(t->op, {KeyringStatus::Failed, {}, "Secret Service did not answer in time"});
          return G_SOURCE_REMOVE;
        },
        new Timer{weak_from_this(), current}, +[](gpointer data) { delete static_cast<Timer*>(data); });
    run(current);
  }

  void answer(OpPtr op, KeyringResult result) {
    if (op->answered) return;
    op->answered = true;
    if (op->timer != 0) g_source_remove(op->timer);
    op->timer = 0;
    // Whatever is still under way for this call stops here (a prompt among them).
    g_cancellable_cancel(op->cancellable);
    wipe(op->secret);
    if (result.status == KeyringStatus::Failed && service != nullptr) {
      g_object_unref(service);
      service = nullptr;
    }
    answerLater(std::move(op->done), std::move(result));
    if (op == current) {
      current.reset();
      pump();
    }
  }

  void fail(const OpPtr& op, const char* what, GError* error = nullptr) {
    std::string text = errorText(what, error);
    g_clear_error(&error);
    answer(op, {KeyringStatus::Failed, {}, std::move(text)});
  }

  void close() {
    closed = true;
    std::deque<OpPtr> waiting;
    waiting.swap(queue);
    if (OpPtr op = std::move(current)) answer(op, {KeyringStatus::Failed, {}, "keyring closed"});
    for (const OpPtr& op : waiting) answer(op, {KeyringStatus::Failed, {}, "keyring closed"});
  }

  void run(const OpPtr& op) {
    if (op->service.empty() || op->account.empty() || !usableText(op->service) || !usableText(op->account))
      return fail(op, "unusable service or account name");
    // Without a bus GLib would start one of its own (dbus-launch) that outlives us.
    if (!sessionBusExists()) return fail(op, "no session bus");
    withService(op, [self = shared_from_this(), op] {
      switch (op->kind) {
        case Kind::Load:
          return self->runLoad(op);
        case Kind::Store:
          return self->runStore(op);
        case Kind::Remove:
          return self->runRemove(op);
      }
    });
  }

  void withService(const OpPtr& op, std::function<void()> next) {
    if (service != nullptr) return next();
    secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, op->cancellable, onReady,
                        call(op, [self = shared_from_this(), op, next](GObject*, GAsyncResult* result) {
                          GError* error = nullptr;
                          SecretService* s = secret_service_open_finish(result, &error);
                          if (s == nullptr) return self->fail(op, "Secret Service unavailable", error);
                          if (self->service != nullptr) g_object_unref(self->service);
                          self->service = s;
                          next();
                        }));
  }

  // Every matching item in every collection, locked ones included (they are not unlocked).
  void search(const OpPtr& op, std::function<void(Items)> next) {
    GHashTable* attributes = secret_attributes_build(&kSchema, "service", op->service.c_str(), "account",
                                                     op->account.c_str(), nullptr);
    secret_service_search(service, &kSchema, attributes, SECRET_SEARCH_ALL, op->cancellable, onReady,
                          call(op, [self = shared_from_this(), op, next](GObject* source, GAsyncResult* result) {
                            GError* error = nullptr;
                            GList* found = secret_service_search_finish(SECRET_SERVICE(source), result, &error);
                            if (error != nullptr) return self->fail(op, "search failed", error);
                            next(std::make_shared<ItemList>(found));
                          }));
    g_hash_table_unref(attributes);
  }

  // The collection behind the "default" alias, read fresh so its lock state is current; none
  // when there is no such alias.
  void defaultCollection(const OpPtr& op, std::function<void(SecretCollection*)> next) {
    secret_collection_for_alias(
        service, "default", SECRET_COLLECTION_NONE, op->cancellable, onReady,
        call(op, [self = shared_from_this(), op, next](GObject*, GAsyncResult* result) {
          GError* error = nullptr;
          SecretCollection* collection = secret_collection_for_alias_finish(result, &error);
          if (error != nullptr) return self->fail(op, "default collection unreadable", error);
          next(collection);
          if (collection != nullptr) g_object_unref(collection);
        }));
  }

  // Nothing matched: absent only if the default collection could not be hiding it.
  void missingUnlessLocked(const OpPtr& op) {
    defaultCollection(op, [self = shared_from_this(), op](SecretCollection* collection) {
      if (collection != nullptr && secret_collection_get_locked(collection))
        return self->answer(op, {KeyringStatus::Failed, {}, "locked"});
      self->answer(op, {KeyringStatus::Missing, {}, {}});
    });
  }

  void runLoad(const OpPtr& op) {
    search(op, [self = shared_from_this(), op](Items found) {
      SecretItem* open = nullptr;
      bool anyLocked = false;
      for (SecretItem* item : found->items) {
        if (secret_item_get_locked(item))
          anyLocked = true;
        else if (open == nullptr)
          open = item;
      }
      if (open == nullptr) {
        if (anyLocked) return self->answer(op, {KeyringStatus::Failed, {}, "locked"});
        return self->missingUnlessLocked(op);
      }
      secret_item_load_secret(open, op->cancellable, onReady,
                              call(op, [self, op, found](GObject* source, GAsyncResult* result) {
                                SecretItem* item = SECRET_ITEM(source);
                                GError* error = nullptr;
                                if (!secret_item_load_secret_finish(item, result, &error))
                                  return self->fail(op, "reading the secret failed", error);
                                SecretValue* value = secret_item_get_secret(item);
                                if (value == nullptr) return self->fail(op, "the item holds no secret");
                                gsize length = 0;
                                const gchar* data = secret_value_get(value, &length);
                                KeyringResult r{KeyringStatus::Ok, std::string(data, length), {}};
                                secret_value_unref(value);
                                self->answer(op, std::move(r));
                              }));
    });
  }

  void runStore(const OpPtr& op) {
    defaultCollection(op, [self = shared_from_this(), op](SecretCollection* collection) {
      if (collection == nullptr) return self->fail(op, "no default collection");
      // Storing into a locked collection would ask the user to unlock it.
      if (secret_collection_get_locked(collection)) return self->answer(op, {KeyringStatus::Failed, {}, "locked"});
      std::shared_ptr<SecretCollection> held(SECRET_COLLECTION(g_object_ref(collection)), g_object_unref);
      self->search(op, [self, op, held](Items found) {
        auto mine = std::make_shared<ItemList>(nullptr);
        for (SecretItem* item : found->items)
          if (!secret_item_get_locked(item) && inCollection(item, held.get()))
            mine->items.push_back(SECRET_ITEM(g_object_ref(item)));
        if (mine->items.empty())
          self->create(op, held.get());
        else
          self->update(op, mine);
      });
    });
  }

  SecretValue* secretValue(const OpPtr& op) {
    return secret_value_new(op->secret.data(), static_cast<gssize>(op->secret.size()), "text/plain");
  }

  std::string label(const OpPtr& op) {
    if (usableText(op->label)) return op->label;
    gchar* valid = g_utf8_make_valid(op->label.data(), static_cast<gssize>(op->label.size()));
    std::string text = valid;
    g_free(valid);
    return text;
  }

  void create(const OpPtr& op, SecretCollection* collection) {
    GHashTable* attributes = secret_attributes_build(&kSchema, "service", op->service.c_str(), "account",
                                                     op->account.c_str(), nullptr);
    SecretValue* value = secretValue(op);
    secret_item_create(collection, &kSchema, attributes, label(op).c_str(), value, SECRET_ITEM_CREATE_NONE,
                       op->cancellable, onReady,
                       call(op, [self = shared_from_this(), op](GObject*, GAsyncResult* result) {
                         GError* error = nullptr;
                         SecretItem* item = secret_item_create_finish(result, &error);
                         if (item == nullptr) return self->fail(op, "creating the item failed", error);
                         g_object_unref(item);
                         self->answer(op, {KeyringStatus::Ok, {}, {}});
                       }));
    secret_value_unref(value);
    g_hash_table_unref(attributes);
  }

  // The first item takes the new secret and label; any others for the same pair in the default
  // collection go, so that one item is left and every reader finds the same secret.
  void update(const OpPtr& op, const Items& mine) {
    SecretItem* item = mine->items.front();
    SecretValue* value = secretValue(op);
    secret_item_set_secret(
        item, value, op->cancellable, onReady,
        call(op, [self = shared_from_this(), op, mine](GObject* source, GAsyncResult* result) {
          GError* error = nullptr;
          if (!secret_item_set_secret_finish(SECRET_ITEM(source), result, &error))
            return self->fail(op, "replacing the secret failed", error);
          secret_item_set_label(SECRET_ITEM(source), self->label(op).c_str(), op->cancellable, onReady,
                                call(op, [self, op, mine](GObject* source, GAsyncResult* result) {
                                  GError* error = nullptr;
                                  if (!secret_item_set_label_finish(SECRET_ITEM(source), result, &error))
                                    return self->fail(op, "replacing the label failed", error);
                                  self->deleteFrom(op, mine, 1);
                                }));
        }));
    secret_value_unref(value);
  }

  void deleteFrom(const OpPtr& op, const Items& items, size_t index) {
    if (index >= items->items.size()) return answer(op, {KeyringStatus::Ok, {}, {}});
    secret_item_delete(items->items[index], op->cancellable, onReady,
                       call(op, [self = shared_from_this(), op, items, index](GObject* source, GAsyncResult* result) {
                         GError* error = nullptr;
                         if (!secret_item_delete_finish(SECRET_ITEM(source), result, &error))
                           return self->fail(op, "deleting the item failed", error);
                         self->deleteFrom(op, items, index + 1);
                       }));
  }

  void runRemove(const OpPtr& op) {
    search(op, [self = shared_from_this(), op](Items found) {
      for (SecretItem* item : found->items)
        if (secret_item_get_locked(item)) return self->answer(op, {KeyringStatus::Failed, {}, "locked"});
      if (found->items.empty()) return self->missingUnlessLocked(op);
      self->deleteFrom(op, found, 0);
    });
  }
};

SecretKeyring::SecretKeyring(std::chrono::milliseconds timeLimit) : impl_(std::make_shared<Impl>(timeLimit)) {}

SecretKeyring::~SecretKeyring() { impl_->close(); }

void SecretKeyring::load(const std::string& service, const std::string& account, KeyringDone done) {
  auto op = std::make_shared<Op>();
  op->kind = Kind::Load;
  op->service = service;
  op->account = account;
  op->done = std::move(done);
  impl_->enqueue(std::move(op));
}

void SecretKeyring::store(const std::string& service, const std::string& account, const std::string& label,
                          const std::string& secret, KeyringDone done) {
  auto op = std::make_shared<Op>();
  op->kind = Kind::Store;
  op->service = service;
  op->account = account;
  op->label = label;
  op->secret = secret;
  op->done = std::move(done);
  impl_->enqueue(std::move(op));
}

void SecretKeyring::remove(const std::string& service, const std::string& account, KeyringDone done) {
  auto op = std::make_shared<Op>();
  op->kind = Kind::Remove;
  op->service = service;
  op->account = account;
  op->done = std::move(done);
  impl_->enqueue(std::move(op));
}

std::shared_ptr<Keyring> makeSecretKeyring() { return std::make_shared<SecretKeyring>(); }

}  // namespace orv
