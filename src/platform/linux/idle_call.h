#pragma once
// Work put off to the next turn of the main loop that must not touch what is gone by then: a
// widget the bars were rebuilt without, a window or view the shell has dropped.
#include <glib-object.h>

#include <functional>
#include <memory>
#include <utility>

namespace orv {

// Runs `work` on a later turn of the main loop while `object` (a GObject) is still alive; the
// object is held for as long as `work` runs.
inline void idleCallWhileAlive(gpointer object, std::function<void()> work,
                               int priority = G_PRIORITY_DEFAULT_IDLE) {
  struct Held {
    GWeakRef object;
    std::function<void()> work;
  };
  auto* held = new Held{{}, std::move(work)};
  g_weak_ref_init(&held->object, object);
  g_idle_add_full(
      priority,
      +[](gpointer data) -> gboolean {
        auto* h = static_cast<Held*>(data);
        if (gpointer alive = g_weak_ref_get(&h->object)) {
          if (h->work) h->work();
          g_object_unref(alive);
        }
        return G_SOURCE_REMOVE;
      },
      held,
      +[](gpointer data) {
        auto* h = static_cast<Held*>(data);
        g_weak_ref_clear(&h->object);
        delete h;
      });
}

// The same for a C++ object, through a weak pointer to it or to a liveness token it owns.
inline void idleCallWhileAlive(std::weak_ptr<const void> alive, std::function<void()> work,
                               int priority = G_PRIORITY_DEFAULT_IDLE) {
  struct Held {
    std::weak_ptr<const void> alive;
    std::function<void()> work;
  };
  g_idle_add_full(
      priority,
      +[](gpointer data) -> gboolean {
        auto* h = static_cast<Held*>(data);
        if (auto owner = h->alive.lock(); owner && h->work) h->work();
        return G_SOURCE_REMOVE;
      },
      new Held{std::move(alive), std::move(work)}, +[](gpointer data) { delete static_cast<Held*>(data); });
}

}  // namespace orv
