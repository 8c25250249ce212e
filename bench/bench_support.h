#pragma once
// What the benchmarks share: a blocking main-loop wait and the way figures are summed up.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace orv::bench {

// Blocks in the main loop, as the program's own loop does, until `done` or time-out. A short
// tick keeps the loop turning so that `done` is looked at even when nothing else happens.
template <typename Pred>
bool runUntil(Pred done, double seconds) {
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  const guint tick = g_timeout_add(20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool ok = true;
  while (!done()) {
    if (g_get_monotonic_time() >= deadline) {
      ok = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return ok;
}

inline double wallMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The figures of every round, for the record.
inline std::string list(const std::vector<double>& v, const char* format = "%.0f") {
  std::string out;
  char one[32];
  for (double x : v) {
    std::snprintf(one, sizeof one, format, x);
    out += (out.empty() ? "" : " ") + std::string(one);
  }
  return out;
}

}  // namespace orv::bench
