// Saving and restoring the login file of one store with 2 000 cookies on the real engine: the
// time from the call to the file on disk (save) and to every cookie in the store (restore), and
// the main loop's longest stall during each. Run under a display and a session bus.
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "engine/shop_monitor.h"
#include "fakes/temp_dir.h"
#include "platform/linux/glib_scheduler.h"
#include "util/background_writer.h"
#include "web/webkit/webkit_engine.h"
#include "web_support.h"

using namespace orv;

namespace {

constexpr int kCookies = 2000;
constexpr int kRounds = 7;

// Answers nothing: the bench's log lines go nowhere.
class NoHttp : public HttpClient {
public:
  void send(HttpRequest, Completion) override {}
};

// The longest gap between turns of a 1 ms timer while it runs.
class StallMeter {
public:
  void start() {
    longest_ = 0;
    last_ = g_get_monotonic_time();
    id_ = g_timeout_add_full(G_PRIORITY_HIGH, 1, +[](gpointer self) -> gboolean {
      auto* m = static_cast<StallMeter*>(self);
      const gint64 now = g_get_monotonic_time();
      m->longest_ = std::max(m->longest_, (now - m->last_) / 1000.0);
      m->last_ = now;
      return G_SOURCE_CONTINUE;
    }, this, nullptr);
  }
  double stop() {
    const gint64 now = g_get_monotonic_time();
    longest_ = std::max(longest_, (now - last_) / 1000.0);
    g_source_remove(id_);
    return longest_;
  }

private:
  guint id_ = 0;
  gint64 last_ = 0;
  double longest_ = 0;
};

double msSince(gint64 start) { return (g_get_monotonic_time() - start) / 1000.0; }

}  // namespace

int main() {
  test::ensureGtk();
  test::TempDir dir;
  GlibScheduler scheduler;
  NoHttp http;
  auto link = std::make_shared<ServiceLink>(scheduler, http, *Url::parse("http://127.0.0.1:9/"),
                                            dir.str(), "bench");
  auto engine = makeWebkitEngine(dir.str() + "/data", dir.str() + "/cache");
  auto monitor = std::make_shared<ShopMonitor>();
  ShopPlatform p;
  p.link = link;
  p.scheduler = &scheduler;
  p.engine = engine;
  monitor->attach(withSystemClocks(std::move(p)));

  // Realistic cookies: back-office sessions and trackers, 20 to 400 bytes of value.
  auto source = engine->store("bench-source");
  const double inAWeek = static_cast<double>(g_get_real_time() / 1000000 + 7 * 86400) + 0.25;
  int confirmed = 0;
  for (int i = 0; i < kCookies; ++i) {
    Cookie c;
    c.name = (i % 5 ? "trk_" : "sid_") + std::to_string(i);
    c.value = std::string(20 + (i * 37) % 380, static_cast<char>('a' + i % 26));
    const char* domains[] = {".jinritemai.com", "fxg.jinritemai.com", ".taobao.com", ".jd.com", ".pinduoduo.com"};
    c.domain = domains[i % 5];
    c.path = i % 7 ? "/" : "/api";
    c.secure = i % 2;
    c.httpOnly = i % 3 == 0;
    if (i % 4) c.expires = inAWeek;
    c.sameSite = i % 3 == 0 ? "lax" : i % 3 == 1 ? "none" : "strict";
    source->setCookie(c, [&](bool) { ++confirmed; });
  }
  if (!bench::runUntil([&] { return confirmed == kCookies; }, 60)) {
    std::fprintf(stderr, "the source store did not take the cookies\n");
    return 1;
  }

  std::vector<double> saveMs, saveStall, restoreMs, restoreStall;
  StallMeter meter;
  const std::string file = dir.str() + "/.登录状态-bench";
  for (int round = 0; round < kRounds; ++round) {
    ::unlink(file.c_str());
    meter.start();
    const gint64 t0 = g_get_monotonic_time();
    monitor->saveCookies(source, file);
    struct stat st {};
    bench::runUntil([&] { return ::stat(file.c_str(), &st) == 0; }, 30);
    saveMs.push_back(msSince(t0));
    saveStall.push_back(meter.stop());

    auto target = engine->store("bench-target-" + std::to_string(round));
    bool done = false;
    meter.start();
    const gint64 t1 = g_get_monotonic_time();
    monitor->restoreCookies(target, file, false, [&] { done = true; });
    bench::runUntil([&] { return done; }, 30);
    restoreMs.push_back(msSince(t1));
    restoreStall.push_back(meter.stop());
    if (round == 0) {
      std::optional<std::size_t> count;
      target->allCookies([&](std::vector<Cookie> all) { count = all.size(); });
      bench::runUntil([&] { return count.has_value(); }, 30);
      std::printf("restored %zu of %d cookies; file %lld bytes\n", count.value_or(0), kCookies,
                  static_cast<long long>(st.st_size));
    }
  }
  std::printf("save    (call to file on disk): median %.1f ms  [%s]\n", bench::median(saveMs),
              bench::list(saveMs, "%.1f").c_str());
  std::printf("save    longest main-loop stall: median %.1f ms  [%s]\n", bench::median(saveStall),
              bench::list(saveStall, "%.1f").c_str());
  std::printf("restore (call to all in store):  median %.1f ms  [%s]\n", bench::median(restoreMs),
              bench::list(restoreMs, "%.1f").c_str());
  std::printf("restore longest main-loop stall: median %.1f ms  [%s]\n", bench::median(restoreStall),
              bench::list(restoreStall, "%.1f").c_str());
  return 0;
}
