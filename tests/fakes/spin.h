#pragma once
// Drives the real default GLib main context in adapter tests.
#include <glib.h>

namespace orv::test {

// Iterates the default context until `done` holds or `seconds` pass; false on time-out.
template <typename Pred>
bool spinUntil(Pred done, double seconds = 15.0) {
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  while (!done()) {
    if (g_get_monotonic_time() >= deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(500);
  }
  return true;
}

inline void spinFor(double seconds) {
  spinUntil([] { return false; }, seconds);
}

}  // namespace orv::test
