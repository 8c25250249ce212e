#pragma once
// What the benchmarks share: a blocking main-loop wait and the way figures are summed up.
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "util/json.h"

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

// An order list of about `size` bytes, as the platforms answer them.
inline std::string orderList(int seed, std::size_t size) {
  Json answer{{"code", 0}, {"msg", "success"}, {"data", {{"list", Json::array()}, {"total", 0}}}};
  for (int i = 0; answer.dump().size() < size; ++i) {
    const int id = seed * 10000 + i;
    answer["data"]["list"].push_back(
        {{"order_id", "69" + std::to_string(4812300000000LL + id)},
         {"status", i % 3 ? "待发货" : "已发货"},
         {"create_time", 1717000000 + id * 37},
         {"pay_amount", 1999 + (id % 50) * 100},
         {"product", {{"name", "夏季新款纯棉短袖T恤 男女同款 宽松百搭 " + std::to_string(id % 7) + "号色"},
                      {"sku", "尺码:XL;颜色:雾霾蓝"},
                      {"count", 1 + id % 3}}},
         {"receiver", {{"province", "浙江省"}, {"city", "杭州市"}, {"masked_phone", "138****" + std::to_string(1000 + id % 9000)}}},
         {"logistics", {{"company", "中通快递"}, {"code", "ZT" + std::to_string(78000000000LL + id)}}}});
    answer["data"]["total"] = i + 1;
  }
  return answer.dump();
}

}  // namespace orv::bench
