// What the shell costs while nobody looks: ten shop tabs opened (on 10 platform host names, every
// other one with a store of its own), then every window hidden and the memory saver run once a
// minute as the program does. The CPU time of the whole process tree (this process as the UI
// process, the main window's page, the web processes, the network process) is read from the
// first minute on, over five minutes, with a line per kind of process and the processes alive
// at the end.
//
// Usage: xvfb-run -a dbus-run-session -- orvane_idle_bench [--separate] [--engine-defaults]
//        [--bare] [seconds]   (measured time after the first minute: 300 by default)
// with WEBKIT_DISABLE_COMPOSITING_MODE=1 GSK_RENDERER=cairo, as the tests run.
#include "bench_support.h"
#include "shops/tab_saver.h"
#include "shops_bench_setup.h"

using namespace orv;
using namespace orv::bench;

namespace {

struct Sample {
  double wall = 0;
  std::map<pid_t, std::pair<std::string, double>> cpu;  // kind, seconds
};

// Waits in the main loop as the program does, woken only by what is due (the tests' spinning
// helpers poll, which would be the busiest thing in the tree).
void idleFor(double seconds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(static_cast<guint>(seconds * 1000), +[](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

Sample sample(ShopsBench& b) {
  Sample s;
  s.wall = static_cast<double>(g_get_monotonic_time()) / 1e6;
  for (pid_t pid : b.shellTree()) {
    const std::string kind = pid == ::getpid() ? std::string("UI process") : exeName(pid);
    // Ended and not yet reaped: no executable to name it by; its last reading stands.
    if (kind.empty()) continue;
    s.cpu[pid] = {kind, cpuSeconds(pid)};
  }
  return s;
}

// Takes the newer readings into `into`; a process read before and gone since keeps its last one.
void take(Sample& into, const Sample& now) {
  for (const auto& [pid, kindCpu] : now.cpu) into.cpu[pid] = kindCpu;
  into.wall = now.wall;
}

}  // namespace

int main(int argc, char** argv) {
  const BenchOptions options = BenchOptions::parse(argc, argv, true);
  const double seconds = options.rest.empty() ? 300.0 : std::max(10.0, std::atof(options.rest[0].c_str()));
  ShopsBench b(options);
  std::printf("idle: %s; 10 tabs, windows hidden, measured for %.0f s from the first minute on\n",
              options.describe().c_str(), seconds);

  // With --bare, the engine alone shows what stays live in the shell once the memory saver has
  // run: the pages of the last four tabs (every other one on a store of its own), in plain views
  // of one hidden window, besides the main window's page; nothing of the shell is running.
  std::vector<std::shared_ptr<WebView>> bareViews;
  if (options.bare) {
    GtkWidget* window = gtk_window_new();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_window_set_child(GTK_WINDOW(window), box);
    for (int i = 7; i <= 10; ++i) {
      WebViewConfig config;
      config.store = i % 2 == 0 ? b.engine->store("bare-" + std::to_string(i)) : b.engine->defaultStore();
      config.keepRunningWhenHidden = true;
      auto view = b.engine->createView(config, b.mainDelegate);
      gtk_box_append(GTK_BOX(box), webViewWidget(*view));
      view->load("http://" + benchHosts()[(i - 1) % benchHosts().size()] + "/shop/" + std::to_string(i));
      bareViews.push_back(view);
    }
    gtk_window_present(GTK_WINDOW(window));
    for (auto& view : bareViews)
      if (!test::spinUntil([&] { return !view->url().empty() && !view->isLoading(); }, 30)) {
        std::fprintf(stderr, "a page did not load\n");
        return 1;
      }
  } else {
    std::vector<std::pair<int, bool>> tabs;
    for (int i = 1; i <= 10; ++i) tabs.emplace_back(i, i % 2 == 0);
    b.addTabs(tabs);
    for (int i = 1; i <= 10; ++i) b.open(i);
  }

  // Nobody looks: every window goes out of sight.
  GListModel* windows = gtk_window_get_toplevels();
  for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
    auto* window = GTK_WIDGET(g_list_model_get_item(windows, i));
    gtk_widget_set_visible(window, FALSE);
    g_object_unref(window);
  }
  TabSaver saver(b.monitor);
  const auto timer = b.scheduler.every(60, [&] {
    if (!options.bare) saver.run();
  });

  idleFor(60);
  const Sample start = sample(b);
  // Read every ten seconds (the reading itself is counted as the UI process's), so that a process that ends in between counts up to its last
  // reading; one that starts counts from zero.
  Sample last = start;
  const auto reader = b.scheduler.every(10, [&] {
    take(last, sample(b));
  });
  idleFor(seconds);
  b.scheduler.cancel(reader);
  const Sample end = sample(b);
  take(last, end);
  b.scheduler.cancel(timer);

  std::map<std::string, std::pair<int, double>> byKind;
  double total = 0;
  for (const auto& [pid, kindCpu] : last.cpu) {
    auto was = start.cpu.find(pid);
    const double used = kindCpu.second - (was == start.cpu.end() ? 0 : was->second.second);
    byKind[kindCpu.first].first += end.cpu.count(pid) ? 1 : 0;
    byKind[kindCpu.first].second += used;
    total += used;
  }
  const double wall = end.wall - start.wall;
  std::printf("  %-24s %-8s %s\n", "process", "alive", "CPU, % of a core");
  for (const auto& [kind, figures] : byKind)
    std::printf("  %-24s x%-7d %6.3f %%\n", kind.c_str(), figures.first, 100 * figures.second / wall);
  int gone = 0;
  for (const auto& [pid, kindCpu] : start.cpu) gone += !end.cpu.count(pid);
  std::printf("  (%d processes ended during the measurement; %zu live tabs at the end)\n", gone,
              options.bare ? bareViews.size() : b.monitor->webState.webs.size());
  std::printf("\nidle CPU of the whole tree        measured %.3f %% of a core    goal <= 0.5 %%\n", 100 * total / wall);
  return 0;
}
