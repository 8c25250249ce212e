// A service that names 500 shops: what the shop-tabs reply costs the shell. The stand-in serves
// the reply (set through its control route); the shell's web side (ShopsBench: the real engine,
// the GTK backend window on screen, one user tab open) applies it. Reported:
//   - the time to apply the reply (500 tabs made, saved and the bars rebuilt) and the web views
//     alive after it (service tabs are parked until opened: they must not cost a web process);
//   - the PSS of the UI process and of the whole tree before and after;
//   - the time to draw the bars with 500 tabs: building them (rebuildTabs) and until the main
//     loop is idle again (layout and paint), with the shops under one platform (a sub bar of 500
//     buttons) and with no platform label (500 buttons in the platform bar);
//   - the time to show one of the 500 tabs (the window stays usable).
//
// Usage: xvfb-run -a dbus-run-session -- orvane_shop_sync_bench [shops] [rounds]
//        (500 shops, 5 rounds by default)
// with WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo, as the tests run.
#include <httplib.h>

#include <cstdlib>

#include "bench_support.h"
#include "shops_bench_setup.h"

using namespace orv;
using namespace orv::bench;

namespace {

Json serviceReply(int shops, bool withPlatform) {
  Json tabs = Json::array(), labels = Json::object(), need = Json::array({"fxg"});
  for (int i = 1; i <= shops; ++i) {
    const std::string key = "shop-" + std::to_string(i);
    char store[40];
    std::snprintf(store, sizeof store, "22222222-2222-4333-8444-%012d", i);
    tabs.push_back({{"key", key},
                    {"name", "拼多多店铺 " + std::to_string(i)},
                    {"url", "http://mms.pinduoduo.com/shop/" + std::to_string(i)},
                    {"store", store}});
    Json label = {{"names", "拼多多店铺 " + std::to_string(i)}, {"kind", "shop"}, {"color", "#2563EB"}};
    if (withPlatform) label["plat"] = "pdd";
    labels[key] = std::move(label);
    need.push_back(key);
  }
  return {{"need_tabs", need}, {"labels", labels}, {"tabs", tabs}};
}

// The reply as the shell would receive it from the service.
Json fetchReply(ShopsBench& b, const Json& reply) {
  if (e2e::standInControl(*b.harness, "shoptabs", reply).empty()) {
    std::fprintf(stderr, "the stand-in refused the shop-tabs reply\n");
    std::exit(1);
  }
  httplib::Client c("127.0.0.1", b.harness->servicePort());
  auto res = c.Get("/api/native/shoptabs");
  auto parsed = res ? parseObject(res->body) : std::nullopt;
  if (!parsed) {
    std::fprintf(stderr, "no shop-tabs reply from the stand-in\n");
    std::exit(1);
  }
  return *parsed;
}

// Milliseconds until the main loop has nothing left to do (layout and paint of what changed).
double settleMs() {
  const double start = wallMs();
  // A frame or two: the loop may look idle between the frame clock's ticks.
  for (int quiet = 0; quiet < 3;) {
    if (g_main_context_iteration(nullptr, FALSE)) quiet = 0;
    else {
      ++quiet;
      g_usleep(20000);
    }
  }
  return wallMs() - start - 3 * 20;
}

struct Draw {
  std::vector<double> build, settle, same;
};

// Each round selects the other of two shops, so the bars change and are built anew; then the
// state refresh that comes every few seconds, with nothing changed.
Draw drawBars(ShopsBench& b, int rounds, const std::string& one, const std::string& other) {
  Draw d;
  for (int r = 0; r < rounds; ++r) {
    b.monitor->webState.currentKey = r % 2 ? one : other;
    double start = wallMs();
    b.monitor->ui.shownKeys.clear();  // a full rebuild each round
    b.monitor->rebuildTabs();
    d.build.push_back(wallMs() - start);
    d.settle.push_back(settleMs());
    start = wallMs();
    b.monitor->showStates();
    d.same.push_back(wallMs() - start);
    settleMs();
  }
  return d;
}

long uiPssMb() { return pssKb(::getpid()) / 1024; }

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions options = BenchOptions::parse(argc, argv);
  const int shops = options.rest.size() > 0 ? std::max(1, std::atoi(options.rest[0].c_str())) : 500;
  const int rounds = options.rest.size() > 1 ? std::max(1, std::atoi(options.rest[1].c_str())) : 5;
  ShopsBench b(options);
  std::printf("shop sync: a service naming %d shops; %d rounds\n", shops, rounds);

  // One user tab open and shown, so that nothing loads a page off the machine.
  b.addTabs({{1, false}});
  b.open(1);
  b.monitor->ensureBackendWindow();
  b.monitor->bringForward();
  test::spinFor(3);
  const long treeBefore = treePssMb(b.shellTree(), false), uiBefore = uiPssMb();

  const Json reply = fetchReply(b, serviceReply(shops, true));
  double start = wallMs();
  b.monitor->applyShopTabs(reply);
  const double applyMs = wallMs() - start;
  const double applySettle = settleMs();
  test::spinFor(3);
  const long treeAfter = treePssMb(b.shellTree(), false), uiAfter = uiPssMb();
  std::printf("  apply the reply: %.0f ms, then %.0f ms until the loop is idle; %zu tabs, %zu live web views\n",
              applyMs, applySettle, b.monitor->tabs.extras.size(), b.monitor->webState.webs.size());
  std::printf("  PSS: UI process %ld -> %ld MB, whole tree %ld -> %ld MB\n", uiBefore, uiAfter, treeBefore,
              treeAfter);

  // The bars with the shops under one platform: shown with one of them current, so its sub
  // bar holds all of them.
  start = wallMs();
  b.monitor->openTab("shop-" + std::to_string(shops / 2));
  const double showMs = wallMs() - start;
  const double showSettle = settleMs();
  std::printf("  show one of the shops: %.0f ms, then %.0f ms until idle\n", showMs, showSettle);
  const std::string one = "shop-1", other = "shop-" + std::to_string(shops);
  Draw sub = drawBars(b, rounds, one, other);
  std::printf("  bars, one platform with %d shops: build %.1f ms, paint %.1f ms, refresh unchanged %.2f ms "
              "(median; build %s)\n", shops, median(sub.build), median(sub.settle), median(sub.same),
              list(sub.build, "%.1f").c_str());

  // No platform label: every shop is a platform button of its own.
  b.monitor->applyShopTabs(fetchReply(b, serviceReply(shops, false)));
  settleMs();
  Draw lone = drawBars(b, rounds, one, other);
  std::printf("  bars, %d lone platform buttons: build %.1f ms, paint %.1f ms, refresh unchanged %.2f ms "
              "(median; build %s)\n", shops, median(lone.build), median(lone.settle), median(lone.same),
              list(lone.build, "%.1f").c_str());
  std::printf("  UI process after: %ld MB, %zu live web views\n", uiPssMb(), b.monitor->webState.webs.size());
  return 0;
}
